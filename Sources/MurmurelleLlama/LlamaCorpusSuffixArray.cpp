#include "MurmurelleLlama/LlamaCorpusSuffixArray.h"

#include <algorithm>
#include <numeric>

namespace murmurelle {

void LlamaCorpusSuffixArray::build(const std::vector<std::vector<LlamaToken>>& entries) {
    tokens.clear();
    sa.clear();
    LlamaToken separator = -1;
    for (const std::vector<LlamaToken>& entry : entries) {
        if (entry.size() < 2) continue;
        tokens.insert(tokens.end(), entry.begin(), entry.end());
        tokens.push_back(separator--);
    }
    if (tokens.empty()) return;
    sa.resize(tokens.size());
    std::iota(sa.begin(), sa.end(), std::size_t(0));
    // Every suffix meets its text's unique separator before the end, so a comparison stops within one
    // text and never finds two suffixes equal.
    const std::size_t n = tokens.size();
    std::sort(sa.begin(), sa.end(), [this, n](std::size_t i, std::size_t j) {
        for (; i < n && j < n; ++i, ++j) {
            if (tokens[i] != tokens[j]) return tokens[i] < tokens[j];
        }
        return i == n && j < n;  // the suffix that ran out first
    });
}

void LlamaCorpusSuffixArray::clear() {
    tokens.clear();
    sa.clear();
}

int LlamaCorpusSuffixArray::compareSuffix(std::size_t position, std::span<const LlamaToken> pattern) const {
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (position + k >= tokens.size()) return -1;
        const LlamaToken id = tokens[position + k];
        if (id != pattern[k]) return id < pattern[k] ? -1 : 1;
    }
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
        if (next < tokens.size() && tokens[next] >= 0) counts[tokens[next]] += 1;
    }
    return counts;
}

LlamaCorpusSuffixArray::Match LlamaCorpusSuffixArray::longestMatch(std::span<const LlamaToken> context) const {
    if (sa.empty() || context.empty()) return {};
    const std::span<const LlamaToken> tail = context.last(std::min(context.size(), maxMatchLen));
    for (std::size_t k = tail.size(); k >= 1; --k) {
        LlamaTokenCounts counts = continuations(tail.last(k));
        if (!counts.empty()) return Match{std::move(counts), k};
    }
    return {};
}

}  // namespace murmurelle
