#pragma once

#include <cstdint>

namespace murmurelle {

// Whether the promotion of a strong corpus continuation would be armed after a text.
struct LlamaPromotionProbe {
    std::int64_t matchLen = 0;  // context tokens the suffix array matched
    std::int64_t topCount = 0;  // count of the most frequent continuation
    std::int64_t total = 0;     // all continuations counted
    float share = 0;            // topCount / total; 0 without any
    bool wouldArm = false;

    bool operator==(const LlamaPromotionProbe&) const = default;
};

// The log probability of a continuation after a context, summed over its tokens.
struct LlamaSequenceScore {
    double sumLogProb = 0;
    std::int64_t tokenCount = 0;

    bool operator==(const LlamaSequenceScore&) const = default;
};

}  // namespace murmurelle
