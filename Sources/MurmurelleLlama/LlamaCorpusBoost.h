#pragma once

#include "MurmurelleLlama/LlamaCorpusNgram.h"
#include "MurmurelleLlama/LlamaCorpusSuffixArray.h"
#include "MurmurelleLlama/LlamaSampling.h"
#include "MurmurelleLlama/LlamaToken.h"

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

namespace murmurelle {

// The personal-corpus step of one generation: raises the logits of the tokens that continue the user's
// own phrase at this point, and lifts a dominant continuation of a long match above the best logit.
class LlamaCorpusBoost {
public:
    static constexpr std::size_t recentLength = 16;

    // `promptTokens`: the fitted prompt, whose last tokens are the first context.
    LlamaCorpusBoost(const LlamaCorpusNgram& ngram, const LlamaCorpusSuffixArray& suffixArray,
                     const LlamaSampling& sampling, std::span<const LlamaToken> promptTokens);

    // Edits the `count` logits of the step in place.
    void apply(float* logits, std::int32_t count) const;
    // After a token was chosen: it joins the context, and is no longer promoted in this generation.
    void accept(LlamaToken token);

    const std::vector<LlamaToken>& recent() const { return recent_; }

private:
    const LlamaCorpusNgram& ngram_;
    const LlamaCorpusSuffixArray& suffixArray_;
    const LlamaSampling& sampling_;
    std::vector<LlamaToken> recent_;  // at most recentLength, oldest first
    std::unordered_set<LlamaToken> generated_;
};

}  // namespace murmurelle
