#pragma once

#include "MurmurelleBase/CancelToken.h"
#include "MurmurelleLlama/LlamaToken.h"

#include <cstddef>
#include <span>
#include <vector>

namespace murmurelle {

// A suffix array over the tokens of all the user's texts, to find what followed the longest run of the
// current context in them. Each text ends with its own negative separator (-1, -2, ...), so no match
// runs from one text into the next and no two suffixes are equal.
struct LlamaCorpusSuffixArray {
    struct Match {
        LlamaTokenCounts candidates;  // the tokens that followed the matched context, with their counts
        std::size_t matchLength = 0;  // context tokens matched; 0 when nothing matched

        bool operator==(const Match&) const = default;
    };

    static constexpr std::size_t maxMatchLen = 16;  // the longest context a match looks at

    std::vector<LlamaToken> tokens;
    std::vector<std::size_t> sa;  // suffix starts, in the order of their suffixes

    bool isEmpty() const { return sa.empty(); }
    // Entries of fewer than 2 tokens are left out and take no separator. In time linear in the tokens,
    // however repetitive they are. False, with the index left empty, once `cancel` is set.
    bool build(const std::vector<std::vector<LlamaToken>>& entries, const CancelToken& cancel = {});
    void clear();
    // Tries the last 16 ids of the context, then shorter tails, until one was followed by a real token.
    Match longestMatch(std::span<const LlamaToken> context) const;

private:
    int compareSuffix(std::size_t position, std::span<const LlamaToken> pattern) const;
    std::size_t lowerBound(std::span<const LlamaToken> pattern) const;
    std::size_t upperBound(std::span<const LlamaToken> pattern) const;
    LlamaTokenCounts continuations(std::span<const LlamaToken> pattern) const;
};

}  // namespace murmurelle
