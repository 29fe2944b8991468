#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

class SpellChecker;

// Completes the word being typed at the end of a text from the spell checker's completions, French
// first, then English. Answers are only the text to add after what was typed. Stateless; callable
// from any thread, never logs.
class WordCompleter {
public:
    static constexpr std::size_t minPartialLength = 3;

    explicit WordCompleter(SpellChecker& checker);

    // The missing end of the first suitable completion of the partial word ending `text`.
    std::optional<std::string> completion(std::string_view text) const;

    // The beginning that every suitable completion of the partial word shares, when the partial
    // word has at least `minLen` characters.
    std::optional<std::string> commonCompletion(std::string_view text, std::size_t minLen) const;

    // The longest beginning shared by all the strings, compared ignoring case, in the first string's letters.
    static std::string longestCommonPrefix(const std::vector<std::string>& strings);

private:
    // The endings of the language's suitable completions of `partial`, in the checker's order.
    std::vector<std::string> suitableEndings(std::string_view partial, std::string_view language) const;

    SpellChecker& checker_;
};

}  // namespace murmurelle
