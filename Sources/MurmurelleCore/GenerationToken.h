#pragma once

#include <cstdint>

namespace murmurelle {

// The stamp of one generation. The planner hands out increasing values; a result whose token is not
// the planner's current one is stale.
struct GenerationToken {
    std::uint64_t value = 0;

    bool operator==(const GenerationToken&) const = default;
};

}  // namespace murmurelle
