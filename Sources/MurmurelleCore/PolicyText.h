#pragma once

#include <string>
#include <string_view>
#include <vector>

// The character tests and word runs the suggestion policy judges text with. A character is a
// grapheme cluster, classed by its first code point; word characters are letters, numbers, the two
// apostrophes and the hyphen. Private to MurmurelleCore.
namespace murmurelle::policyText {

// The first code point of the text (the first character's), U+0000 for the empty text.
char32_t firstScalar(std::string_view text);
// The first code point of the text's last character, U+0000 for the empty text.
char32_t lastScalar(std::string_view text);

bool isLetter(char32_t c);
bool isNumber(char32_t c);
bool isLetterOrNumber(char32_t c);
bool isWordChar(char32_t c);
bool isWhitespace(char32_t c);  // line breaks included
bool isLineBreak(char32_t c);   // U+000A to U+000D, U+0085, U+2028, U+2029
bool isMarkup(char32_t c);      // "#", "*", "_", "~"
bool isUppercase(char32_t c);

// The run of word characters that ends the text; found from the end, so a long tail costs what its
// last word holds.
std::string_view trailingPartialWord(std::string_view text);
// The run of word characters, respectively of letters and numbers, that starts the text.
std::string_view leadingWordRun(std::string_view text);
std::string_view leadingPlainRun(std::string_view text);

// The pieces between white space, none of them empty.
std::vector<std::string_view> splitAtWhitespace(std::string_view text);

// Without the leading U+0020 spaces (tabs and other blanks stay).
std::string_view droppingLeadingSpaces(std::string_view text);

// Whether `text` lower-cased begins with `prefix` lower-cased, up to canonical equivalence.
bool lowercasedHasPrefix(std::string_view text, std::string_view prefix);
bool lowercasedEqual(std::string_view a, std::string_view b);

}  // namespace murmurelle::policyText
