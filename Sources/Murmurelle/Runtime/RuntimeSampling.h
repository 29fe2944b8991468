#pragma once

#include "MurmurelleLlama/LlamaSampling.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle {

// The decoding settings every generation of the model runtime shares (repetition penalty, the bans,
// the promotion of strong corpus matches at the engine's defaults); each path sets the rest.
struct RuntimeSampling {
    float temperature = 0;
    float topP = 0;
    std::uint32_t seed = 0;
    float personalizationStrength = 0;
    float minFirstTokenProb = 0;
    std::optional<std::string> healPrefix;

    LlamaSampling llamaSampling() const;
};

}  // namespace murmurelle
