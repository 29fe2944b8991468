#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// What a rewrite may have dropped or altered: numbers, business terms and proper nouns of the user's
// text that the translation no longer holds. It only reports; the rewrite is never blocked.
struct TermSurvivalGuard {
    TermSurvivalGuard() = delete;

    struct Missing {
        enum class Kind { number, term, properNoun };

        std::string text;  // as the user wrote it (a term as the list spells it)
        Kind kind = Kind::number;

        bool operator==(const Missing&) const = default;
    };

    // Each item once, numbers first, then terms in list order, then proper nouns in text order.
    static std::vector<Missing> missingTokens(std::string_view source, std::string_view translation,
                                              std::span<const std::string_view> businessTerms, int minNumberDigits,
                                              int properNounMinLength);
    // "a, b, c, d, +2"; nothing when the list is empty.
    static std::optional<std::string> badgeSummary(const std::vector<Missing>& missing, int maxItems);

    // Runs of digits with single separators (space, no-break spaces, thin space, "." or ",") between
    // them: "1 000,50" is one number, "12/03" two.
    static std::vector<std::string> numberTokens(std::string_view text);
    // The digits of a number token, in order: "1 000,50" → "100050".
    static std::string canonicalDigits(std::string_view token);
    // Capitalised words and acronyms of at least `minLength` characters that do not open a sentence.
    static std::vector<std::string> properNouns(std::string_view text, int minLength);
};

std::string_view toString(TermSurvivalGuard::Missing::Kind kind);

}  // namespace murmurelle
