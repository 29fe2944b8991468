#include "MurmurelleCore/PolicyText.h"

#include "MurmurelleCore/FilterText.h"

#include "MurmurelleBase/Text.h"

namespace murmurelle::policyText {

char32_t lastScalar(std::string_view text) {
    return text.empty() ? U'\0' : FilterText::firstScalar(text::lastGrapheme(text));
}

bool isLineBreak(char32_t c) {
    return (c >= U'\u000A' && c <= U'\u000D') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

bool isMarkup(char32_t c) {
    return c == U'#' || c == U'*' || c == U'_' || c == U'~';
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
