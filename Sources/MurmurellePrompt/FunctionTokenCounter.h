#pragma once

#include "MurmurellePrompt/TokenCounting.h"

#include <functional>
#include <utility>

namespace murmurelle {

// A counter made of two functions, so that a tokenizer (the engine's) can serve here without this
// module knowing the engine.
class FunctionTokenCounter final : public TokenCounting {
public:
    using Count = std::function<int(std::string_view)>;
    using TruncateHead = std::function<std::string(std::string_view, int)>;

    FunctionTokenCounter(Count count, TruncateHead truncateHead)
        : count_(std::move(count)), truncateHead_(std::move(truncateHead)) {}

    int countTokens(std::string_view text) const override { return count_ ? count_(text) : 0; }
    std::string truncateHead(std::string_view text, int toBudget) const override {
        return truncateHead_ ? truncateHead_(text, toBudget) : std::string();
    }

private:
    Count count_;
    TruncateHead truncateHead_;
};

}  // namespace murmurelle
