#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle {

// The engine's defaults of the promotion of strong corpus continuations, for the settings below left at
// 0 or less.
struct PromotionDefaults {
    static constexpr std::int32_t matchLen = 5;
    static constexpr std::int32_t minCount = 3;
    static constexpr float share = 0.6f;
    static constexpr float overshoot = 0.5f;
    static constexpr float maxGap = 35;
};

// Tokens a generation keeps free in the context beyond the prompt and the tokens asked for.
inline constexpr std::int32_t engineReserveTokens = 4;

// The decoding settings of one generation. Callers fill every field; a field at 0 or less means "off"
// or "the default" as noted.
struct LlamaSampling {
    float temperature = 0;                  // 0 or less: greedy; above: top-k, top-p, min-p, temperature, seeded draw
    float repeatPenalty = 1;                // exactly 1: no penalty stage
    std::int32_t repeatLastN = 64;          // tokens the penalty looks back on
    std::uint32_t seed = 0;                 // of the draw (temperature above 0 only)
    float personalizationStrength = 0;      // corpus boosts; 0 or less: off
    std::int32_t topK = 0;                  // with temperature: 1 or more adds a top-k stage
    float topP = 0;                         // with temperature: above 0 adds a top-p stage
    float minP = 0;                         // with temperature: above 0 adds a min-p stage
    bool banMarkup = false;                 // markup tokens masked at every step
    bool banDigits = false;                 // digit tokens masked at every step
    bool banDigitsLeading = false;          // digit tokens masked at the first step only (unless banDigits)
    bool banEmoji = false;                  // emoji and symbol tokens masked at every step
    float nucleusMargin = 0;                // boost window below the best logit; 0 or less: 8
    bool promoteStrongMatches = false;      // lift a dominant continuation of a long corpus match
    std::int32_t promoteMatchLen = 0;       // 0 or less: 5
    std::int32_t promoteMinCount = 0;       // 0 or less: 3
    float promoteShare = 0;                 // 0 or less: 0.6
    float promoteOvershoot = 0;             // 0 or less: 0.5
    float promoteMaxGap = 0;                // 0 or less: 35
    float minFirstTokenProb = 0;            // above 0: stop when the first token is less likely
    std::optional<std::string> healPrefix;  // the partial word the model may type again; empty: no healing

    // The suggestion runtime multiplies the request's personalisation strength by this.
    static constexpr float personalizationGainScale = 6;

    bool operator==(const LlamaSampling&) const = default;
};

}  // namespace murmurelle
