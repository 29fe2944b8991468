/*
 * Joins the texts into one token sequence, sorts the starts of its suffixes, and finds what
 * followed a context by binary search in that order. build fills tokens and sa together and clear
 * empties both, since the values in sa are positions in tokens. longestMatch tries ever shorter
 * tails of the context, and for each one counts the tokens that stand right after its occurrences.
 */
#include "MurmurelleLlama/LlamaCorpusSuffixArray.h"

#include "MurmurelleLlama/Private/SuffixSorting.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace murmurelle {

bool LlamaCorpusSuffixArray::build(const std::vector<std::vector<LlamaToken>>& entries, const CancelToken& cancel) {
    tokens.clear();
    sa.clear();
    LlamaToken separator = -1;
    for (const std::vector<LlamaToken>& entry : entries) {
        if (entry.size() < 2) continue;
        tokens.insert(tokens.end(), entry.begin(), entry.end());
        tokens.push_back(separator--);
    }
    if (tokens.empty()) return true;
    // Symbols from 0 up in the order of the ids: the separators, the last one first, then the real tokens.
    const std::int32_t separators = -(separator + 1);
    std::int32_t largest = 0;
    std::vector<std::int32_t> symbols(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Two entries use -1 and -2, so the shift is 2: -2 becomes 0, -1 becomes 1 and id 5
        // becomes 7.
        symbols[i] = tokens[i] + separators;
        largest = std::max(largest, symbols[i]);
    }
    std::optional<std::vector<std::int32_t>> order = sortSuffixes(symbols, largest + 1, cancel);
    if (!order) {
        clear();
        return false;
    }
    sa.assign(order->begin(), order->end());
    return true;
}

void LlamaCorpusSuffixArray::clear() {
    tokens.clear();
    sa.clear();
}

int LlamaCorpusSuffixArray::compareSuffix(std::size_t position, std::span<const LlamaToken> pattern) const {
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        // A suffix that ends inside the pattern sorts before it.
        if (position + k >= tokens.size()) return -1;
        const LlamaToken id = tokens[position + k];
        if (id != pattern[k]) return id < pattern[k] ? -1 : 1;
    }
    // A suffix that merely starts with the pattern compares equal, so the two bounds enclose every
    // occurrence.
    return 0;
}

std::size_t LlamaCorpusSuffixArray::lowerBound(std::span<const LlamaToken> pattern) const {
    if (pattern.empty()) return 0;
    const auto it =
        std::partition_point(sa.begin(), sa.end(), [&](std::size_t p) { return compareSuffix(p, pattern) < 0; });
    return std::size_t(it - sa.begin());
}

std::size_t LlamaCorpusSuffixArray::upperBound(std::span<const LlamaToken> pattern) const {
    if (pattern.empty()) return 0;
    const auto it =
        std::partition_point(sa.begin(), sa.end(), [&](std::size_t p) { return compareSuffix(p, pattern) <= 0; });
    return std::size_t(it - sa.begin());
}

LlamaTokenCounts LlamaCorpusSuffixArray::continuations(std::span<const LlamaToken> pattern) const {
    LlamaTokenCounts counts;
    if (pattern.empty()) return counts;
    const std::size_t lower = lowerBound(pattern);
    const std::size_t upper = upperBound(pattern);
    for (std::size_t i = lower; i < upper; ++i) {
        const std::size_t next = sa[i] + pattern.size();
        // A separator here means that the text ended with the match, which is no continuation.
        if (next < tokens.size() && tokens[next] >= 0) counts[tokens[next]] += 1;
    }
    return counts;
}

LlamaCorpusSuffixArray::Match LlamaCorpusSuffixArray::longestMatch(std::span<const LlamaToken> context) const {
    if (sa.empty() || context.empty()) return {};
    const std::span<const LlamaToken> tail = context.last(std::min(context.size(), maxMatchLen));
    for (std::size_t k = tail.size(); k >= 1; --k) {
        LlamaTokenCounts counts = continuations(tail.last(k));
        // A tail found only at the ends of texts has no counts, so the next shorter one is tried.
        if (!counts.empty()) return Match{std::move(counts), k};
    }
    return {};
}

}  // namespace murmurelle
