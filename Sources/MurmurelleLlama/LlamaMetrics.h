#pragma once

#include <cstdint>
#include <optional>

namespace murmurelle {

// What one generation measured, on the monotonic clock. A field is absent when the generation did not
// get far enough to measure it.
struct LlamaMetrics {
    std::optional<std::int64_t> ttftMillis;  // from the sampler set-up to the first token
    std::optional<double> tokensPerSecond;   // tokens handed on, over the time since the first one
    std::optional<double> firstTokenProb;    // only when the first-token check ran

    bool operator==(const LlamaMetrics&) const = default;
};

}  // namespace murmurelle
