/*
 * Classifies code points by ICU's character categories and trims UTF-8 from both ends, one code
 * point at a time. The result is a view into the caller's text and copies nothing.
 */
#include "MurmurelleBase/HorizontalSpace.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace murmurelle {

bool isHorizontalSpace(char32_t codePoint) {
    return codePoint == U'\t' || u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

std::string_view trimHorizontalSpace(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        // The macro moves its index past whatever it decodes, so a copy advances and begin follows
        // only after a space. Malformed bytes decode to a negative value, which is no space and
        // stops the trimming.
        U8_NEXT(s, next, length, c);
        if (!isHorizontalSpace(static_cast<char32_t>(c))) break;
        begin = next;
    }
    int32_t end = length;
    // For a text of spaces alone, begin has already reached the end, so this loop is skipped and
    // the view is empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (!isHorizontalSpace(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(std::size_t(begin), std::size_t(end - begin));
}

}  // namespace murmurelle
