#pragma once

#include <string>
#include <string_view>

namespace murmurelle {

// Counts a text in a model's tokens and keeps the end of a text within a number of them.
class TokenCounting {
public:
    virtual ~TokenCounting() = default;
    virtual int countTokens(std::string_view text) const = 0;
    virtual std::string truncateHead(std::string_view text, int toBudget) const = 0;
};

}  // namespace murmurelle
