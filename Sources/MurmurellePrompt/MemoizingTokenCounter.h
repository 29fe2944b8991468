#pragma once

#include "MurmurellePrompt/TokenCountCache.h"
#include "MurmurellePrompt/TokenCounting.h"

#include <memory>

namespace murmurelle {

// A counter that remembers the counts of another in a shared cache; copies share the cache.
class MemoizingTokenCounter final : public TokenCounting {
public:
    // Without an inner counter every text counts 0; without a cache nothing is remembered.
    MemoizingTokenCounter(std::shared_ptr<const TokenCounting> inner, std::shared_ptr<TokenCountCache> cache);

    int countTokens(std::string_view text) const override;
    // Not memoised: the result depends on the budget as well as the text.
    std::string truncateHead(std::string_view text, int toBudget) const override;

    const std::shared_ptr<const TokenCounting>& inner() const { return inner_; }
    const std::shared_ptr<TokenCountCache>& cache() const { return cache_; }

private:
    std::shared_ptr<const TokenCounting> inner_;
    std::shared_ptr<TokenCountCache> cache_;
};

}  // namespace murmurelle
