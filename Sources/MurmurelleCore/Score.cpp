/*
 * Compares suggestion scores and writes them as text. Both comparisons work on the product from
 * value(), so one factor of zero fails any positive floor, however good the other two are.
 */
#include "MurmurelleCore/Score.h"

#include "MurmurelleCore/SuggestionPolicyTuning.h"

#include <charconv>
#include <cmath>

namespace murmurelle {

bool Score::passesGate() const {
    return value() >= SuggestionPolicy::Tuning::gateFloor;
}

// The bar scales the other score, so against a score of 0 any value of 0 or more wins, another 0
// included.
bool Score::beats(const Score& other) const {
    return value() >= other.value() * SuggestionPolicy::Tuning::replacementBar;
}

std::string shortestFloatText(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // 64 bytes hold the shortest form of any float in the format chosen below, so to_chars cannot
    // run out of room.
    char buffer[64];
    const float magnitude = std::fabs(value);
    // Plain decimals read best in the range scores live in; outside it an exponent stays short.
    const bool plain = magnitude == 0.0f || (magnitude >= 1e-4f && magnitude < 16777216.0f);
    const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    std::string text(buffer, result.ptr);
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string Score::description() const {
    return "Score(src=" + shortestFloatText(sourcePrior) + " pref=" + shortestFloatText(prefixFit) +
           " len=" + shortestFloatText(lengthFit) + " \u2192 " + shortestFloatText(value()) + ")";
}

}  // namespace murmurelle
