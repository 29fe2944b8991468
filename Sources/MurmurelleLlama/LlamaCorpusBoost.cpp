/*
 * Raises the logits of tokens that followed similar text in the user's corpus. The constructor
 * seeds the recent context from the prompt's tail, accept extends it with each generated token,
 * and apply looks that context up and edits the logits in place. A candidate near the best logit
 * gets a capped bonus; a strongly supported one further down can be lifted above the best. Tokens
 * passed to accept are remembered so that they are not lifted again.
 */
#include "MurmurelleLlama/LlamaCorpusBoost.h"

#include <algorithm>
#include <cmath>

namespace murmurelle {

static constexpr float kNucleusMargin = 8;
static constexpr float kLargestBoost = 6;

template <class T>
static T positiveOr(T value, T fallback) {
    return value > 0 ? value : fallback;
}

LlamaCorpusBoost::LlamaCorpusBoost(const LlamaCorpusNgram& ngram, const LlamaCorpusSuffixArray& suffixArray,
                                   const LlamaSampling& sampling, std::span<const LlamaToken> promptTokens)
    : ngram_(ngram), suffixArray_(suffixArray), sampling_(sampling) {
    const auto tail = promptTokens.last(std::min(promptTokens.size(), recentLength));
    recent_.assign(tail.begin(), tail.end());
}

void LlamaCorpusBoost::accept(LlamaToken token) {
    recent_.push_back(token);
    if (recent_.size() > recentLength) recent_.erase(recent_.begin(), recent_.end() - recentLength);
    generated_.insert(token);
}

void LlamaCorpusBoost::apply(float* logits, std::int32_t count) const {
    // The suffix array answers when there is one, even with no match; the n-gram table only without it.
    LlamaCorpusSuffixArray::Match match;
    // Points either into `match`, declared outside the branches so that it lives long enough, or
    // at the table's own counts.
    const LlamaTokenCounts* candidates = nullptr;
    std::size_t h = 0;
    if (!suffixArray_.isEmpty()) {
        match = suffixArray_.longestMatch(recent_);
        candidates = &match.candidates;
        h = match.matchLength;
    } else {
        const std::span<const LlamaToken> context(recent_);
        candidates = &ngram_.candidates(context.last(std::min<std::size_t>(context.size(), 2)));
        h = std::min<std::size_t>(recent_.size(), 2);
    }
    // A context of one token or none is too weak to act on.
    if (candidates->empty() || h <= 1 || count <= 0) return;

    // Taken before any logit changes, so each candidate is measured against the same best.
    const float best = *std::max_element(logits, logits + count);
    const float margin = positiveOr(sampling_.nucleusMargin, kNucleusMargin);
    const auto matchLen = std::size_t(positiveOr(sampling_.promoteMatchLen, PromotionDefaults::matchLen));
    const std::int64_t minCount = positiveOr(sampling_.promoteMinCount, PromotionDefaults::minCount);
    const float share = positiveOr(sampling_.promoteShare, PromotionDefaults::share);
    const float overshoot = positiveOr(sampling_.promoteOvershoot, PromotionDefaults::overshoot);
    const float maxGap = positiveOr(sampling_.promoteMaxGap, PromotionDefaults::maxGap);

    const bool armed = sampling_.promoteStrongMatches && h >= matchLen;
    std::int64_t total = 0;
    if (armed) {
        for (const auto& [token, c] : *candidates) total += c;
    }
    // With strength 1 and a match of 3 tokens the gain is 2: a count of 4 adds 2 × ln 4 ≈ 2.77,
    // while a count of 50 would add 7.8 and is capped at 6.
    const float gain = sampling_.personalizationStrength * (1.0f + 0.5f * float(h - 1));

    for (const auto& [token, c] : *candidates) {
        if (token < 0 || token >= count || c < 2) continue;  // a phrase seen once is no habit yet
        float& logit = logits[token];
        // Promotion covers only the band below the nucleus margin and within maxGap of the best:
        // with best 20, margin 8 and maxGap 12, logits from 8 up to but excluding 12.
        const bool promotable = armed && c >= minCount && float(c) >= share * float(std::max<std::int64_t>(total, 1)) &&
                                logit >= best - maxGap && logit < best - margin && !generated_.contains(token);
        if (promotable) {
            logit = std::max(logit, best + overshoot);
        } else if (logit >= best - margin) {
            logit += std::min(gain * std::log(float(c)), kLargestBoost);
        }
    }
}

}  // namespace murmurelle
