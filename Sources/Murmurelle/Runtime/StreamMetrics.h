#pragma once

#include "MurmurelleLlama/LlamaMetrics.h"

#include <cstdint>
#include <optional>

namespace murmurelle {

// The timing of a finished suggestion stream, as the engine measured it.
struct StreamMetrics {
    std::optional<std::int64_t> ttftMillis;
    std::optional<double> tokensPerSecond;

    static StreamMetrics from(const LlamaMetrics& metrics) { return {metrics.ttftMillis, metrics.tokensPerSecond}; }

    bool operator==(const StreamMetrics&) const = default;
};

}  // namespace murmurelle
