#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

class LanguageRecognizer;

// The language a text is written in, when the recogniser is sure enough: the steps every language
// test of the program shares.
struct LanguageCheck {
    LanguageCheck() = delete;

    static constexpr std::size_t tailCharacters = 512;  // the language of the end of a long text
    static constexpr std::size_t minimumCharacters = 8;
    static constexpr double minimumProbability = 0.5;  // exactly 0.5 passes

    // The language code of the last 512 characters of `text`, trimmed; nothing when fewer than
    // `minCharacters` remain, when the recogniser finds no language, or when it gives the dominant
    // language a probability below 0.5. An answer without a probability passes.
    static std::optional<std::string> dominantLanguage(std::string_view text, const LanguageRecognizer& recognizer,
                                                       std::size_t minCharacters = minimumCharacters);
};

}  // namespace murmurelle
