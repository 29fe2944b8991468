#include "MurmurellePrompt/MemoizingTokenCounter.h"

namespace murmurelle {

MemoizingTokenCounter::MemoizingTokenCounter(std::shared_ptr<const TokenCounting> inner,
                                             std::shared_ptr<TokenCountCache> cache)
    : inner_(std::move(inner)), cache_(std::move(cache)) {}

int MemoizingTokenCounter::countTokens(std::string_view text) const {
    if (text.empty() || !inner_) return 0;
    if (!cache_) return inner_->countTokens(text);
    if (const auto cached = cache_->get(text)) return *cached;
    // Counted outside the cache's lock: two threads may count one text, and the first put wins.
    const int count = inner_->countTokens(text);
    cache_->put(text, count);
    return count;
}

std::string MemoizingTokenCounter::truncateHead(std::string_view text, int toBudget) const {
    return inner_ ? inner_->truncateHead(text, toBudget) : std::string();
}

}  // namespace murmurelle
