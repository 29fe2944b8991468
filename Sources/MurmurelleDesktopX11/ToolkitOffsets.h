#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace murmurelle {

// The unit in which a toolkit counts text offsets over AT-SPI: Qt counts UTF-16 code units (an offset
// may fall inside a surrogate pair), GTK and most others count code points.
enum class OffsetUnit { utf16, codePoint };

OffsetUnit offsetUnitOfToolkit(std::string_view toolkitName);

// Offsets of one text converted between the interface's UTF-16 units and the toolkit's, each in the
// time of a binary search: the text's surrogate pairs are found once, when the map is made. A field's
// copy asks for its caret's and its ranges' offsets at every pass.
class ToolkitOffsetMap {
public:
    ToolkitOffsetMap(std::u16string_view text, OffsetUnit unit);
    // A text counted in UTF-16 units by its toolkit, known by its length alone.
    static ToolkitOffsetMap ofUtf16Length(std::int64_t length);

    // The text changed in the host: the map follows without the whole text being read again.
    // `utf16Offset` is where the change starts in the text as it was.
    void inserted(std::int64_t utf16Offset, std::u16string_view text);
    void deleted(std::int64_t utf16Offset, std::int64_t utf16Length);

    // As `toolkitOffsetOf` and `utf16OffsetOf` below, for the text the map was made of.
    std::int64_t toolkitOffset(std::int64_t utf16Offset) const;
    std::int64_t utf16Offset(std::int64_t toolkitOffset) const;
    std::int64_t toolkitLength() const { return toolkitOffset(size_); }
    std::int64_t utf16Length() const { return size_; }
    OffsetUnit unit() const { return unit_; }
    bool operator==(const ToolkitOffsetMap&) const = default;

private:
    ToolkitOffsetMap() = default;
    std::int64_t size_ = 0;
    OffsetUnit unit_ = OffsetUnit::codePoint;
    std::vector<std::int64_t> pairs_;  // where each surrogate pair starts, in UTF-16 units, ascending
};

// Offsets of `text` (the field's whole value, UTF-16) converted between the interface's UTF-16 units
// and the toolkit's; out-of-range offsets are clamped to the end. A UTF-16 offset inside a surrogate
// pair counts the pair's code point as not yet reached.
std::int64_t toolkitOffsetOf(std::u16string_view text, std::int64_t utf16Offset, OffsetUnit unit);
std::int64_t utf16OffsetOf(std::u16string_view text, std::int64_t toolkitOffset, OffsetUnit unit);

// The length argument of EditableText's insert: UTF-16 units on Qt, bytes of the UTF-8 text elsewhere.
std::int64_t insertLengthOf(std::u16string_view inserted, OffsetUnit unit);

}  // namespace murmurelle
