#pragma once

#include <string_view>

// The few character tests of the suggestion policy that the filters' helpers (FilterText,
// OutputFilter) do not offer. A character is judged by its first code point. Private to
// MurmurelleCore.
namespace murmurelle::policyText {

// The first code point of the text's last character, U+0000 for the empty text.
char32_t lastScalar(std::string_view text);

bool isLineBreak(char32_t c);  // U+000A to U+000D, U+0085, U+2028, U+2029
bool isMarkup(char32_t c);     // "#", "*", "_", "~"

// Without the leading U+0020 spaces (tabs and other blanks stay).
std::string_view droppingLeadingSpaces(std::string_view text);

// Whether `text` lower-cased begins with, or equals, `other` lower-cased, up to canonical equivalence.
bool lowercasedHasPrefix(std::string_view text, std::string_view prefix);
bool lowercasedEqual(std::string_view a, std::string_view b);

}  // namespace murmurelle::policyText
