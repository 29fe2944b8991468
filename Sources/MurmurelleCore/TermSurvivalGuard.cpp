#include "MurmurelleCore/TermSurvivalGuard.h"

#include "MurmurelleBase/Text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_set>

namespace murmurelle {

namespace {

using Missing = TermSurvivalGuard::Missing;

bool isDigit(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isNumberSeparator(char32_t c) {
    return c == U' ' || c == U'.' || c == U',' || c == U'\u00A0' || c == U'\u202F' || c == U'\u2009';
}

bool isLetterOrMark(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isSentenceTerminator(char32_t c) {
    return c == U'.' || c == U'!' || c == U'?' || c == U'\n';
}

// A character is upper case when its one scalar says so, or when upper-casing leaves it alone while
// lower-casing changes it; lower case the other way round.
bool isUppercaseCharacter(std::string_view character) {
    const auto scalars = text::codePoints(character);
    if (scalars.size() == 1) return text::isUppercase(scalars.front());
    return text::uppercased(character) == character && text::lowercased(character) != character;
}

bool isLowercaseCharacter(std::string_view character) {
    const auto scalars = text::codePoints(character);
    if (scalars.size() == 1) return text::isLowercase(scalars.front());
    return text::lowercased(character) == character && text::uppercased(character) != character;
}

bool looksLikeName(std::string_view word, std::size_t minLength) {
    const auto characters = text::graphemes(word);
    if (characters.size() < minLength || characters.empty()) return false;
    if (!isUppercaseCharacter(characters.front())) return false;
    const bool lowerLater = std::any_of(characters.begin() + 1, characters.end(), isLowercaseCharacter);
    return lowerLater || std::all_of(characters.begin(), characters.end(), isUppercaseCharacter);
}

// Substring search on whole characters: "gas" is inside "Vegas", but "e" is not inside "é" written
// with a combining accent. Both sides are in NFC.
bool containsCharacters(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    const auto boundaries = text::graphemeBoundaries(haystack);
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) {
        const std::size_t end = at + needle.size();
        if (std::binary_search(boundaries.begin(), boundaries.end(), at) &&
            std::binary_search(boundaries.begin(), boundaries.end(), end))
            return true;
    }
    return false;
}

std::string loweredNfc(std::string_view text) {
    return text::nfc(text::lowercased(text));
}

class MissingList {
public:
    void record(std::string text, Missing::Kind kind, const std::string& normalized) {
        if (normalized.empty()) return;
        std::string key(toString(kind));
        key += '\x01';
        key += normalized;
        if (!seen_.insert(std::move(key)).second) return;
        result_.push_back(Missing{std::move(text), kind});
    }
    std::vector<Missing> take() { return std::move(result_); }

private:
    std::unordered_set<std::string> seen_;
    std::vector<Missing> result_;
};

}  // namespace

std::string_view toString(TermSurvivalGuard::Missing::Kind kind) {
    switch (kind) {
        case Missing::Kind::number: return "number";
        case Missing::Kind::term: return "term";
        case Missing::Kind::properNoun: return "properNoun";
    }
    return "number";
}

std::vector<std::string> TermSurvivalGuard::numberTokens(std::string_view text) {
    const auto scalars = text::codePoints(text);
    std::vector<std::string> tokens;
    std::vector<char32_t> token;
    const auto emit = [&] {
        if (!token.empty()) tokens.push_back(text::fromCodePoints(token));
        token.clear();
    };
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        if (isDigit(c)) {
            token.push_back(c);
        } else if (token.empty()) {
            continue;
        } else if (isNumberSeparator(c) && i + 1 < scalars.size() && isDigit(scalars[i + 1])) {
            token.push_back(c);
        } else {
            emit();
        }
    }
    emit();
    return tokens;
}

std::string TermSurvivalGuard::canonicalDigits(std::string_view token) {
    std::vector<char32_t> digits;
    for (char32_t c : text::codePoints(token))
        if (isDigit(c)) digits.push_back(c);
    return text::fromCodePoints(digits);
}

std::vector<std::string> TermSurvivalGuard::properNouns(std::string_view text, int minLength) {
    const std::size_t least = static_cast<std::size_t>(std::max(0, minLength));
    std::vector<std::string> nouns;
    std::vector<char32_t> word;
    bool opensSentence = true;
    const auto emit = [&] {
        const std::string spelled = text::fromCodePoints(word);
        if (!opensSentence && looksLikeName(spelled, least)) nouns.push_back(spelled);
        word.clear();
    };
    for (char32_t c : text::codePoints(text)) {
        if (isLetterOrMark(c)) {
            word.push_back(c);
            continue;
        }
        if (!word.empty()) {
            emit();
            opensSentence = isSentenceTerminator(c);
        } else if (isSentenceTerminator(c)) {
            opensSentence = true;
        }
    }
    if (!word.empty()) emit();
    return nouns;
}

std::vector<Missing> TermSurvivalGuard::missingTokens(std::string_view source, std::string_view translation,
                                                      std::span<const std::string_view> businessTerms,
                                                      int minNumberDigits, int properNounMinLength) {
    const std::string lowered = loweredNfc(translation);
    std::unordered_set<std::string> translatedNumbers;
    for (const auto& token : numberTokens(translation)) translatedNumbers.insert(canonicalDigits(token));

    MissingList missing;
    for (auto& token : numberTokens(source)) {
        const std::string digits = canonicalDigits(token);
        if (text::codePoints(digits).size() < static_cast<std::size_t>(std::max(0, minNumberDigits))) continue;
        if (translatedNumbers.contains(digits)) continue;
        // A token begins and ends with a digit, so it has no blanks to trim.
        missing.record(std::move(token), Missing::Kind::number, digits);
    }

    const std::string loweredSource = loweredNfc(source);
    std::unordered_set<std::string> termSet;
    for (std::string_view term : businessTerms) {
        const std::string t = loweredNfc(term);
        termSet.insert(t);
        if (!containsCharacters(loweredSource, t)) continue;
        if (!containsCharacters(lowered, t)) missing.record(std::string(term), Missing::Kind::term, t);
    }

    for (auto& noun : properNouns(source, properNounMinLength)) {
        const std::string n = loweredNfc(noun);
        if (termSet.contains(n)) continue;  // already judged as a term
        if (!containsCharacters(lowered, n)) missing.record(std::move(noun), Missing::Kind::properNoun, n);
    }
    return missing.take();
}

std::optional<std::string> TermSurvivalGuard::badgeSummary(const std::vector<Missing>& missing, int maxItems) {
    if (missing.empty()) return std::nullopt;
    const std::size_t shown = std::min(missing.size(), static_cast<std::size_t>(std::max(0, maxItems)));
    std::string summary;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) summary += ", ";
        summary += missing[i].text;
    }
    if (missing.size() > shown) {
        if (shown > 0) summary += ", ";
        summary += "+" + std::to_string(missing.size() - shown);
    }
    return summary;
}

}  // namespace murmurelle
