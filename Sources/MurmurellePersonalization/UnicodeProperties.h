#pragma once

// Private to the module: the property tests that learning from the history relies on. They differ from
// the general-category tests of the text layer, so they stay here rather than beside them.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace murmurelle::unicodeProperties {

// The Unicode Alphabetic property: letters, letter numbers and some marks.
inline bool isAlphabetic(char32_t c) {
    return u_isUAlphabetic(static_cast<UChar32>(c));
}

// Any numeric value at all: digits, fractions, Roman numerals and the like.
inline bool hasNumericType(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

inline bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Nothing for an empty text; a malformed sequence reads as U+FFFD.
inline std::optional<char32_t> firstCodePoint(std::string_view text) {
    if (text.empty()) return std::nullopt;
    UChar32 c;
    int32_t offset = 0;
    U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

}  // namespace murmurelle::unicodeProperties
