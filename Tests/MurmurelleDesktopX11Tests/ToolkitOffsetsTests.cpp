#include "MurmurelleDesktopX11/ToolkitOffsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// The map against a walk over the text, at every offset and past both ends: pairs at the start, side
// by side and at the end, a lone high surrogate and a lone low one.
TEST(ToolkitOffsets, TheMapAgreesWithAWalkOverTheText) {
    const std::u16string mixed =
        u"😀😀a\xD800"
        u"b😀\xDC00"
        u"é😀";
    for (const OffsetUnit unit : {OffsetUnit::codePoint, OffsetUnit::utf16}) {
        const ToolkitOffsetMap map(mixed, unit);
        // The code points wholly before each UTF-16 offset: an offset between a pair's halves has not
        // reached its code point.
        std::vector<std::int64_t> pointAt(mixed.size() + 1, 0);
        std::int64_t points = 0;
        for (std::size_t at = 0; at < mixed.size();) {
            const bool pair = unit == OffsetUnit::codePoint && at + 1 < mixed.size() && mixed[at] >= 0xD800 &&
                              mixed[at] <= 0xDBFF && mixed[at + 1] >= 0xDC00 && mixed[at + 1] <= 0xDFFF;
            if (pair) pointAt[at + 1] = points;
            at += pair ? 2 : 1;
            pointAt[at] = ++points;
        }
        for (std::int64_t u = -2; u <= std::int64_t(mixed.size()) + 2; ++u) {
            const auto clamped = std::clamp<std::int64_t>(u, 0, std::int64_t(mixed.size()));
            EXPECT_EQ(map.toolkitOffset(u), pointAt[std::size_t(clamped)]) << u;
        }
        for (std::int64_t t = -1; t <= pointAt.back() + 2; ++t) {
            // The first UTF-16 offset that reaches code point `t`, else the end.
            std::int64_t expected = std::int64_t(mixed.size());
            for (std::size_t u = 0; u < pointAt.size(); ++u) {
                if (pointAt[u] >= t) {
                    expected = std::int64_t(u);
                    break;
                }
            }
            EXPECT_EQ(map.utf16Offset(t), expected) << t;
        }
        EXPECT_EQ(map.toolkitLength(), pointAt.back());
    }
}

// A map that follows a field's edits, as the host's change events tell them, answers as one made
// afresh of the edited text: pairs before, inside and after the change, and a deletion across pairs.
TEST(ToolkitOffsets, AMapFollowsEditsAsOneMadeAfresh) {
    struct Edit {
        std::int64_t at;
        std::int64_t removed;
        std::u16string added;
    };
    const std::u16string start = u"😀a😀bc😀é";
    // A host that counts code points never cuts a pair: neither do these.
    const std::vector<Edit> edits{{0, 0, u"😀"},  {4, 0, u"x😀y"}, {9, 0, u"é"}, {2, 5, u""},
                                  {2, 2, u"😀😀"}, {0, 4, u""},    {5, 0, u""},  {99, 0, u"z"}};
    for (const OffsetUnit unit : {OffsetUnit::codePoint, OffsetUnit::utf16}) {
        std::u16string text = start;
        ToolkitOffsetMap followed(text, unit);
        for (const Edit& edit : edits) {
            const auto at = std::min<std::int64_t>(edit.at, std::int64_t(text.size()));
            const auto removed = std::min<std::int64_t>(edit.removed, std::int64_t(text.size()) - at);
            followed.deleted(edit.at, edit.removed);
            followed.inserted(at, edit.added);
            text.replace(std::size_t(at), std::size_t(removed), edit.added);
            const ToolkitOffsetMap fresh(text, unit);
            ASSERT_EQ(followed.utf16Length(), std::int64_t(text.size()));
            for (std::int64_t u = 0; u <= std::int64_t(text.size()); ++u)
                EXPECT_EQ(followed.toolkitOffset(u), fresh.toolkitOffset(u)) << u;
            for (std::int64_t t = 0; t <= fresh.toolkitLength(); ++t)
                EXPECT_EQ(followed.utf16Offset(t), fresh.utf16Offset(t)) << t;
        }
    }
    const auto known = ToolkitOffsetMap::ofUtf16Length(5);
    EXPECT_EQ(known.toolkitLength(), 5);
    EXPECT_EQ(known.utf16Offset(3), 3);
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
