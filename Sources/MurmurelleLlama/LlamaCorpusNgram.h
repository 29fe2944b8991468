#pragma once

#include "MurmurelleLlama/LlamaToken.h"

#include <cstdint>
#include <span>
#include <unordered_map>

namespace murmurelle {

// Counts of the token that followed one token (bigram) or a pair of tokens (trigram) in the user's own
// texts. The boosts consult it only when the suffix array is empty.
struct LlamaCorpusNgram {
    std::unordered_map<LlamaToken, LlamaTokenCounts> bigram;
    std::unordered_map<std::int64_t, LlamaTokenCounts> trigram;  // keyed by pairKey

    // a in the upper 32 bits, b (as unsigned) in the lower.
    static std::int64_t pairKey(LlamaToken a, LlamaToken b) {
        return std::int64_t((std::uint64_t(std::uint32_t(a)) << 32) | std::uint64_t(std::uint32_t(b)));
    }

    bool isEmpty() const { return bigram.empty(); }
    // Adds the bigrams and trigrams of one text's tokens; counts add up over texts.
    void ingest(std::span<const LlamaToken> tokens);
    void clear();
    // What followed the last two ids (the trigram, when it has any), else the last id; empty otherwise.
    const LlamaTokenCounts& candidates(std::span<const LlamaToken> context) const;
};

}  // namespace murmurelle
