#include "MurmurelleDesktopX11/ToolkitOffsets.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

// "é" is one unit either way; "😀" is two UTF-16 units and one code point.
const std::u16string text = u"é😀a";

TEST(ToolkitOffsets, ConvertsBetweenUtf16AndCodePoints) {
    struct Case {
        std::int64_t utf16;
        std::int64_t codePoint;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{4, 3}}) {
        EXPECT_EQ(toolkitOffsetOf(text, c.utf16, OffsetUnit::codePoint), c.codePoint) << c.utf16;
        EXPECT_EQ(utf16OffsetOf(text, c.codePoint, OffsetUnit::codePoint), c.utf16) << c.codePoint;
        EXPECT_EQ(toolkitOffsetOf(text, c.utf16, OffsetUnit::utf16), c.utf16);
    }
    // Inside the surrogate pair: the emoji is not reached yet.
    EXPECT_EQ(toolkitOffsetOf(text, 2, OffsetUnit::codePoint), 1);
    // Past the end, clamped.
    EXPECT_EQ(toolkitOffsetOf(text, 99, OffsetUnit::codePoint), 3);
    EXPECT_EQ(utf16OffsetOf(text, 99, OffsetUnit::codePoint), 4);
    EXPECT_EQ(utf16OffsetOf(text, -1, OffsetUnit::utf16), 0);
}

TEST(ToolkitOffsets, InsertLengthIsUnitsOnQtAndBytesElsewhere) {
    EXPECT_EQ(insertLengthOf(u"é😀", OffsetUnit::utf16), 3);
    EXPECT_EQ(insertLengthOf(u"é😀", OffsetUnit::codePoint), 6);
    EXPECT_EQ(offsetUnitOfToolkit("Qt"), OffsetUnit::utf16);
    EXPECT_EQ(offsetUnitOfToolkit("gtk"), OffsetUnit::codePoint);
    EXPECT_EQ(offsetUnitOfToolkit("GAIL"), OffsetUnit::codePoint);
}

}  // namespace
}  // namespace murmurelle
