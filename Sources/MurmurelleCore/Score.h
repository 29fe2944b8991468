#pragma once

#include <string>

namespace murmurelle {

// How good a candidate ghost is: the prior of its source, how it fits the typed prefix, how its length
// fits. All single precision, as the bars are tuned on single-precision products.
struct Score {
    float sourcePrior = 0;
    float prefixFit = 0;
    float lengthFit = 0;

    // sourcePrior × prefixFit × lengthFit, multiplied in that order.
    float value() const { return sourcePrior * prefixFit * lengthFit; }
    bool passesGate() const;
    bool beats(const Score& other) const;
    // "Score(src=0.6 pref=1.0 len=0.85 → 0.51000005)": each number the shortest that reads back.
    std::string description() const;

    bool operator==(const Score&) const = default;
};

// The shortest decimal text that reads back as the same float, with ".0" on whole numbers and an
// exponent only for very small or very large magnitudes ("1.0", "0.0001", "1e-05").
std::string shortestFloatText(float value);

}  // namespace murmurelle
