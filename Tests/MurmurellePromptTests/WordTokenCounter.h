#pragma once

#include "MurmurellePrompt/TokenCounting.h"

#include <string>
#include <vector>

namespace murmurelle {

// One token per word separated by single spaces: counts that a test can work out by hand. Counts every
// call, so that a test can see what a cache saved.
class WordTokenCounter final : public TokenCounting {
public:
    int countTokens(std::string_view text) const override {
        ++calls;
        return static_cast<int>(words(text).size());
    }
    // The last `toBudget` words.
    std::string truncateHead(std::string_view text, int toBudget) const override {
        const auto all = words(text);
        std::string out;
        const std::size_t keep = toBudget <= 0 ? 0 : std::min(all.size(), static_cast<std::size_t>(toBudget));
        for (std::size_t i = all.size() - keep; i < all.size(); ++i) {
            if (!out.empty()) out += ' ';
            out += all[i];
        }
        return out;
    }

    mutable int calls = 0;

private:
    static std::vector<std::string> words(std::string_view text) {
        std::vector<std::string> out;
        std::string word;
        for (char c : text) {
            if (c == ' ') {
                if (!word.empty()) out.push_back(std::move(word));
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty()) out.push_back(std::move(word));
        return out;
    }
};

}  // namespace murmurelle
