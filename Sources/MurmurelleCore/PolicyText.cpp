#include "MurmurelleCore/PolicyText.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/WordRuns.h"

#include <unicode/utf8.h>

namespace murmurelle::policyText {

char32_t firstScalar(std::string_view text) {
    if (text.empty()) return U'\0';
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

char32_t lastScalar(std::string_view text) { return firstScalar(text::lastGrapheme(text)); }

bool isLetter(char32_t c) { return text::isLetter(c); }
bool isNumber(char32_t c) { return text::isNumber(c); }
bool isLetterOrNumber(char32_t c) { return text::isLetter(c) || text::isNumber(c); }
bool isWordChar(char32_t c) { return text::isWordCharacter(c); }
bool isWhitespace(char32_t c) { return text::isWhitespace(c); }

bool isLineBreak(char32_t c) {
    return (c >= U'\u000A' && c <= U'\u000D') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

bool isMarkup(char32_t c) { return c == U'#' || c == U'*' || c == U'_' || c == U'~'; }
bool isUppercase(char32_t c) { return text::isUppercase(c); }

std::string_view trailingPartialWord(std::string_view text) {
    // Words are short: look at the end of the text first, and at all of it only when the run fills
    // that window.
    constexpr std::size_t window = 64;
    const std::string_view end = text::graphemeSuffix(text, window);
    const std::size_t start = wordRuns::trailingStart(end);
    if (start == 0 && end.size() < text.size()) return text.substr(wordRuns::trailingStart(text));
    return end.substr(start);
}

static std::string_view leadingRun(std::string_view text, bool (*belongs)(char32_t)) {
    std::size_t end = 0;
    for (auto character : text::graphemes(text)) {
        if (!belongs(firstScalar(character))) break;
        end += character.size();
    }
    return text.substr(0, end);
}

std::string_view leadingWordRun(std::string_view text) { return leadingRun(text, isWordChar); }
std::string_view leadingPlainRun(std::string_view text) { return leadingRun(text, isLetterOrNumber); }

std::vector<std::string_view> splitAtWhitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0, offset = 0;
    for (auto character : text::graphemes(text)) {
        if (isWhitespace(firstScalar(character))) {
            if (offset > start) pieces.push_back(text.substr(start, offset - start));
            start = offset + character.size();
        }
        offset += character.size();
    }
    if (offset > start) pieces.push_back(text.substr(start, offset - start));
    return pieces;
}

std::string_view droppingLeadingSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

bool lowercasedHasPrefix(std::string_view text, std::string_view prefix) {
    return text::hasCanonicalPrefix(text::lowercased(text), text::lowercased(prefix));
}

bool lowercasedEqual(std::string_view a, std::string_view b) {
    return text::canonicallyEqual(text::lowercased(a), text::lowercased(b));
}

}  // namespace murmurelle::policyText
