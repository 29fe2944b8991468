#pragma once

// Private to the module: the property tests that learning from the history words on. They differ from
// the general-category tests of the text layer, so they stay here rather than beside them.

#include <unicode/uchar.h>

namespace murmurelle::unicodeProperties {

// The Unicode Alphabetic property: letters, letter numbers and some marks.
inline bool isAlphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

// Any numeric value at all: digits, fractions, Roman numerals and the like.
inline bool hasNumericType(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace murmurelle::unicodeProperties
