#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// The dominant language of a text, as a language code ("fr", "en", "zh-Hant"), with how sure the
// recogniser is of it.
struct LanguageGuess {
    std::string code;
    // The probability of the best hypothesis, 0 to 1, when that hypothesis is `code`; absent when the
    // recogniser offers no hypothesis for it.
    std::optional<double> probability;

    bool operator==(const LanguageGuess&) const = default;
};

// Recognises the language a text is written in. Implementations hold no state between calls, so one
// instance may serve every thread.
class LanguageRecognizer {
public:
    virtual ~LanguageRecognizer() = default;
    // Nothing when the text gives no language at all (empty, digits and punctuation only).
    virtual std::optional<LanguageGuess> dominantLanguage(std::string_view text) const = 0;
};

}  // namespace murmurelle
