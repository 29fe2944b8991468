#pragma once

#include <cstdint>
#include <string_view>

namespace murmurelle {

// The unit in which a toolkit counts text offsets over AT-SPI: Qt counts UTF-16 code units (an offset
// may fall inside a surrogate pair), GTK and most others count code points.
enum class OffsetUnit { utf16, codePoint };

OffsetUnit offsetUnitOfToolkit(std::string_view toolkitName);

// Offsets of `text` (the field's whole value, UTF-16) converted between the interface's UTF-16 units
// and the toolkit's; out-of-range offsets are clamped to the end. A UTF-16 offset inside a surrogate
// pair counts the pair's code point as not yet reached.
std::int64_t toolkitOffsetOf(std::u16string_view text, std::int64_t utf16Offset, OffsetUnit unit);
std::int64_t utf16OffsetOf(std::u16string_view text, std::int64_t toolkitOffset, OffsetUnit unit);

// The length argument of EditableText's insert: UTF-16 units on Qt, bytes of the UTF-8 text elsewhere.
std::int64_t insertLengthOf(std::u16string_view inserted, OffsetUnit unit);

}  // namespace murmurelle
