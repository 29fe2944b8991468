#include "AXTestDesktop.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using testing::AXTestDesktop;
using testing::bundleOnly;
using testing::field;
using testing::password;

TEST(AXSnapshotTest, ReadsEveryFieldOfAPlainTextArea) {
    SimulatedFieldSpec spec = field("Bonjour");
    spec.placeholder = "Votre message";
    spec.help = "Aide";
    AXTestDesktop t(spec);
    t.desktop.moveCaret(t.field, 3);

    const AXSnapshot s = t.client->snapshot();
    EXPECT_EQ(s.bundleID, "org.example.Notes");
    EXPECT_EQ(s.role, "AXTextArea");
    EXPECT_EQ(s.subrole, std::nullopt);
    EXPECT_EQ(s.text, "Bonjour");
    EXPECT_EQ(s.caretIndex, 3);
    ASSERT_TRUE(s.caretRect);
    EXPECT_EQ(s.caretRect->width, 1);
    EXPECT_GT(s.caretRect->height, 0);
    EXPECT_EQ(s.caretFont, (AXFontInfo{"DejaVu Sans Mono", 14}));
    EXPECT_EQ(s.windowTitle, "Brouillon");
    EXPECT_EQ(s.elementRect, (Rect{120, 500, 600, 120}));
    EXPECT_EQ(s.placeholder, "Votre message");
    EXPECT_EQ(s.help, "Aide");
    EXPECT_EQ(s.textAfterCaret, "jour");
    EXPECT_EQ(s.pid, t.host);
    EXPECT_TRUE(s.isTextElement());
    EXPECT_FALSE(s.isSecureField());
    EXPECT_EQ(s.target(), (HostFieldTarget{t.host, *s.element, "Bon"}));
    // The font is read at the character before the caret.
    EXPECT_EQ(t.accessibility.rangesRead("AXAttributedStringForRange"), (std::vector<AXRange>{{2, 1}}));
}

// A reader may keep what it worked out from a text for as long as the revision stays: it moves with
// every other text read, and with nothing else.
TEST(AXSnapshotTest, TheTextRevisionMovesWithTheTextAndOnlyWithIt) {
    AXTestDesktop t(field("Bonjour"));
    const AXSnapshot first = t.client->snapshot();
    ASSERT_TRUE(first.textRevision);
    t.desktop.moveCaret(t.field, 3);
    const AXSnapshot caretMoved = t.client->snapshot();
    EXPECT_EQ(caretMoved.textRevision, first.textRevision);

    t.desktop.setFieldValue(t.field, "Bonjour !");
    const AXSnapshot changed = t.client->snapshot();
    ASSERT_TRUE(changed.textRevision);
    EXPECT_NE(changed.textRevision, first.textRevision);
    t.desktop.setFieldValue(t.field, "Bonjour");
    const AXSnapshot changedBack = t.client->snapshot();
    EXPECT_NE(changedBack.textRevision, changed.textRevision);

    t.desktop.setFieldValue(t.field, "");
    const AXSnapshot emptied = t.client->snapshot();
    EXPECT_EQ(emptied.text, "");
    EXPECT_NE(emptied.textRevision, changedBack.textRevision);
    EXPECT_EQ(t.client->snapshot().textRevision, emptied.textRevision);
}

TEST(AXSnapshotTest, ASecureFieldOrANonTextElementGivesOnlyItsRoles) {
    struct Case {
        const char* name;
        SimulatedFieldSpec spec;
    };
    const Case cases[] = {
        {"password", password("hunter2")},
        {"button", field("OK", "AXButton")},
        {"web area", field("texte", "AXWebArea", "AXSearchField")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AXTestDesktop t(c.spec);
        t.desktop.resetAccessCounts();
        const AXSnapshot s = t.client->snapshot();
        AXSnapshot expected = bundleOnly();
        expected.role = c.spec.role;
        expected.subrole = c.spec.subrole;
        expected.pid = s.pid;
        expected.element = s.element;
        EXPECT_EQ(s, expected);
        for (const char* attribute :
             {"AXValue", "AXSelectedTextRange", "AXBoundsForRange", "AXStringForRange", "AXAttributedStringForRange",
              "AXPosition", "AXPlaceholderValue", "AXFocusedWindow"})
            EXPECT_EQ(t.desktop.accessCount(attribute), 0) << attribute;
    }
}

TEST(AXSnapshotTest, WhatStandsWhenTheFocusedApplicationOrElementCannotBeRead) {
    {
        SCOPED_TRACE("no focused element: the bundle only");
        AXTestDesktop t(field("abc"));
        t.desktop.clearFieldFocus(t.host);
        EXPECT_EQ(t.client->snapshot(), bundleOnly());
    }
    {
        SCOPED_TRACE("the system-wide element fails: the frontmost application answers");
        AXTestDesktop t(field("abc"));
        t.desktop.failFocusedApplication(AXError::failure);
        const AXSnapshot s = t.client->snapshot();
        EXPECT_EQ(s.bundleID, "org.example.Notes");
        EXPECT_EQ(s.text, "abc");
    }
    {
        SCOPED_TRACE("not trusted: only what the workspace says");
        AXTestDesktop t(field("abc"));
        t.desktop.setAccessibilityTrusted(false);
        EXPECT_FALSE(t.client->isTrusted());
        EXPECT_FALSE(t.client->ensureTrusted(true));
        EXPECT_EQ(t.desktop.trustPrompts(), 1);
        EXPECT_EQ(t.client->snapshot(), bundleOnly());
    }
}

TEST(AXSnapshotTest, TheTextAfterTheCaretIsAskedInUtf16UnitsAndCapped) {
    const std::string longText(600, 'a');
    // 499 units, then a pair that the 500-unit cap would cut in half.
    const std::string pairAtCap = std::string(499, 'b') + "😀" + "c";
    struct Case {
        const char* name;
        std::string text;
        std::int64_t caret;
        std::vector<AXRange> asked;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"caret inside", "abc", 1, {{1, 2}}, "bc"},
        {"caret at the end", "abc", 3, {}, std::nullopt},
        {"600 units", longText, 0, {{0, 500}}, std::string(500, 'a')},
        {"a pair at the cap", pairAtCap, 0, {{0, 499}}, std::string(499, 'b')},
        {"an emoji before the caret", "😀 le reste", 2, {{2, 9}}, " le reste"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AXTestDesktop t(field(c.text));
        t.desktop.moveCaret(t.field, c.caret);
        const AXSnapshot s = t.client->snapshot();
        EXPECT_EQ(s.caretIndex, c.caret);
        EXPECT_EQ(t.accessibility.rangesRead("AXStringForRange"), c.asked);
        EXPECT_EQ(s.textAfterCaret, c.after);
    }
}

// A long field is read around its caret: the stretch holds what the pass needs of the text, at a
// cost that does not grow with the document. Offsets are UTF-16 units.
TEST(AXSnapshotTest, ALongFieldIsReadAroundItsCaret) {
    constexpr std::int64_t before = AXClient::unitsReadBeforeCaret;
    constexpr std::int64_t step = AXClient::stretchStep;
    constexpr std::int64_t after = AXClient::unitsReadAfterCaret;
    const std::string plain(std::size_t(AXClient::wholeTextLimit) * 4, 'a');
    // An emoji whose pair the grid's start at 8192 would cut: the stretch starts after it.
    std::string paired = std::string(8191, 'b') + "😀" + std::string(std::size_t(AXClient::wholeTextLimit) * 2, 'c');
    struct Case {
        const char* name;
        std::string text;
        std::int64_t caret;
        std::optional<std::int64_t> offset;  // nothing: read whole
        bool endRead;
    };
    const Case cases[] = {
        {"a field at the limit is read whole", std::string(std::size_t(AXClient::wholeTextLimit), 'a'), 100,
         std::nullopt, false},
        {"caret at the end", plain, std::int64_t(plain.size()), (std::int64_t(plain.size()) - before) / step * step,
         false},
        {"caret at the start", plain, 0, 0, true},
        {"caret in the middle", plain, 30000, (30000 - before) / step * step, true},
        {"a pair at the stretch's start", paired, 8192 + before + 10, 8193, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AXTestDesktop t(field(c.text));
        t.desktop.moveCaret(t.field, c.caret);
        const AXSnapshot s = t.client->snapshot();
        const std::u16string whole = text::toUtf16(c.text);
        ASSERT_TRUE(s.text && s.caretIndex);
        EXPECT_EQ(s.textOffset, c.offset);
        const std::int64_t offset = c.offset.value_or(0);
        EXPECT_EQ(offset + *s.caretIndex, c.caret);
        EXPECT_EQ(text::toUtf16(*s.text), whole.substr(std::size_t(offset), text::toUtf16(*s.text).size()));
        if (!c.offset) continue;
        EXPECT_EQ(s.textLength, std::int64_t(whole.size()));
        EXPECT_EQ(offset + std::int64_t(text::toUtf16(*s.text).size()),
                  std::min(std::int64_t(whole.size()), c.caret + after));
        EXPECT_EQ(s.textEnd.has_value(), c.endRead);
        if (s.textEnd) {
            EXPECT_TRUE(c.text.ends_with(*s.textEnd));
        }
        const std::int64_t afterCaret =
            std::min<std::int64_t>(AXClient::textAfterCaretLimit, std::int64_t(whole.size()) - c.caret);
        EXPECT_EQ(s.textAfterCaret ? std::int64_t(s.textAfterCaret->size()) : 0, afterCaret);
        for (const AXRange& range : t.accessibility.rangesRead("AXStringForRange"))
            EXPECT_LE(range.length, before + step + after) << "a read of the whole document";
    }
}

TEST(AXSnapshotTest, TheUtf16CaretMapsToCharactersPastAnEmojiAndADecomposedAccent) {
    // "😀" is two UTF-16 units, "e" + U+0301 two more: four units, two characters.
    AXTestDesktop t(field("😀e\u0301t\u00e9"));
    t.desktop.moveCaret(t.field, 4);
    const AXSnapshot s = t.client->snapshot();
    EXPECT_EQ(s.caretIndex, 4);
    EXPECT_EQ(s.textBeforeCaret(), "😀e\u0301");
    EXPECT_EQ(s.caretGraphemeIndex(), 2u);
    EXPECT_EQ(s.textAfterCaret, "t\u00e9");
    // The font is read at the accent's unit, the one before the caret.
    EXPECT_EQ(t.accessibility.rangesRead("AXAttributedStringForRange"), (std::vector<AXRange>{{3, 1}}));

    // A caret between the letter and its accent stands before that character.
    AXSnapshot inside = s;
    inside.caretIndex = 3;
    EXPECT_EQ(inside.caretGraphemeIndex(), 1u);
    inside.caretIndex = 0;
    EXPECT_EQ(inside.caretGraphemeIndex(), 0u);
    inside.caretIndex = 7;
    EXPECT_EQ(inside.caretGraphemeIndex(), std::nullopt);
}

TEST(AXSnapshotTest, TheCaretRectangleFallsBackInOrder) {
    using Bounds = std::vector<std::pair<AXRange, std::optional<Rect>>>;
    struct Case {
        const char* name;
        std::string text;
        std::int64_t caret;
        Bounds bounds;
        std::optional<Rect> marker;
        std::optional<Rect> expected;
    };
    const Rect previous{50, 60, 8, 16};
    const Case cases[] = {
        {"previous character and zero-length range",
         "abcdef",
         3,
         {{{2, 1}, previous}, {{3, 0}, Rect{58, 61, 0, 15}}},
         std::nullopt,
         Rect{58, 60, 1, 16}},
        {"previous character only: its right edge",
         "abcdef",
         3,
         {{{2, 1}, previous}},
         std::nullopt,
         Rect{58, 60, 1, 16}},
        {"zero-length 4 wide stays", "abcdef", 3, {{{3, 0}, Rect{70, 60, 4, 16}}}, std::nullopt, Rect{70, 60, 4, 16}},
        {"zero-length 10 wide narrows",
         "abcdef",
         3,
         {{{3, 0}, Rect{70, 60, 10, 16}}},
         std::nullopt,
         Rect{70, 60, 1, 16}},
        {"zero-length 0 wide widens", "abcdef", 3, {{{3, 0}, Rect{70, 60, 0, 16}}}, std::nullopt, Rect{70, 60, 1, 16}},
        {"a previous character of height 0 is not used",
         "abcdef",
         3,
         {{{2, 1}, Rect{50, 60, 8, 0}}, {{3, 0}, Rect{58, 61, 0, 15}}},
         std::nullopt,
         Rect{58, 61, 1, 15}},
        {"text marker before the previous character",
         "abcdef",
         3,
         {{{2, 1}, previous}},
         Rect{90, 60, 3, 16},
         Rect{90, 60, 3, 16}},
        {"one-character range last",
         "abcdef",
         3,
         {{{3, 0}, Rect{70, 60, 10, 0}}, {{3, 1}, Rect{80, 60, 8, 16}}},
         std::nullopt,
         Rect{80, 60, 1, 16}},
        {"caret at 0: one-character range",
         "abc",
         0,
         {{{0, 1}, Rect{80, 60, 8, 16}}},
         std::nullopt,
         Rect{80, 60, 1, 16}},
        {"nothing plausible",
         "abcdef",
         3,
         {{{2, 1}, Rect{50, 60, 0, 0}}, {{3, 1}, Rect{0, 0, 8, 0}}},
         std::nullopt,
         std::nullopt},
        {"empty field, nothing answers", "", 0, {}, std::nullopt, std::nullopt},
        // The line break ends the line above: the caret at the start of the next one keeps its own top.
        {"after a line break: the zero-length range alone",
         "abc\n",
         4,
         {{{3, 1}, Rect{74, 60, 8, 16}}, {{4, 0}, Rect{50, 77, 0, 16}}},
         std::nullopt,
         Rect{50, 77, 1, 16}},
        {"after a line break that alone answers: no rectangle",
         "abc\r\n",
         5,
         {{{4, 1}, Rect{74, 60, 8, 16}}},
         std::nullopt,
         std::nullopt},
        {"after a line break, a zero-length range on the line above is not believed",
         "abc\n",
         4,
         {{{3, 1}, Rect{74, 60, 0, 16}}, {{4, 0}, Rect{74, 60, 0, 16}}},
         std::nullopt,
         std::nullopt},
        {"after a line separator, the next line's first character",
         "abc\u2028d",
         4,
         {{{3, 1}, Rect{74, 60, 8, 16}}, {{4, 1}, Rect{50, 77, 8, 16}}},
         std::nullopt,
         Rect{50, 77, 1, 16}},
        // GTK 4 answers far outside every screen: no caret, as when nothing answers.
        {"a caret two billion points away",
         "abcdef",
         3,
         {{{3, 0}, Rect{-1.9e9, 32634, 0, 16}}},
         std::nullopt,
         std::nullopt},
        {"a caret below its field", "abcdef", 3, {{{3, 0}, Rect{70, 300, 0, 16}}}, std::nullopt, std::nullopt},
        // Qt 5's plain-text editor gives every character the first line's top: the line count places it.
        {"second line, its characters on the first line's top",
         "ab\ncd",
         5,
         {{{0, 1}, Rect{50, 60, 8, 16}}, {{4, 1}, Rect{58, 60, 8, 16}}},
         std::nullopt,
         Rect{66, 76, 1, 16}},
        {"second line, where the host says",
         "ab\r\ncd",
         6,
         {{{0, 1}, Rect{50, 60, 8, 16}}, {{5, 1}, Rect{58, 76, 8, 16}}},
         std::nullopt,
         Rect{66, 76, 1, 16}},
        // KTextEditor gives every character its x and its row's top, with no height: the caret stands
        // after the character before it, as tall as the rows' distance.
        {"characters without a height",
         "ab\ncd",
         5,
         {{{1, 1}, Rect{58, 60, 8, 0}}, {{3, 1}, Rect{50, 77, 8, 0}}, {{4, 1}, Rect{58, 77, 8, 0}}},
         std::nullopt,
         Rect{66, 77, 1, 17}},
        {"characters without a height, at a line's start",
         "ab\ncd",
         3,
         {{{1, 1}, Rect{58, 60, 8, 0}}, {{3, 1}, Rect{50, 77, 8, 0}}},
         std::nullopt,
         Rect{50, 77, 1, 17}},
        {"the field's own extents for a caret",
         "abcdef",
         3,
         {{{3, 0}, Rect{40, 50, 600, 80}}},
         std::nullopt,
         std::nullopt},
        {"a caret on its field's edge",
         "abcdef",
         3,
         {{{3, 0}, Rect{70, 136, 0, 16}}},
         std::nullopt,
         Rect{70, 136, 1, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The field stands where the rectangles above are.
        SimulatedFieldSpec spec = field(c.text);
        spec.frame = Rect{-60, -50, 600, 80};
        AXTestDesktop t(spec);
        t.desktop.moveCaret(t.field, c.caret);
        t.accessibility.failUnscriptedBounds();
        for (const auto& [range, rect] : c.bounds) t.accessibility.scriptBounds(range, rect);
        if (c.marker) {
            t.desktop.setGivesTextMarkers(t.host, true);
            t.accessibility.scriptMarkerBounds(c.marker);
        }
        const AXSnapshot s = t.client->snapshot();
        EXPECT_EQ(s.caretIndex, c.caret);
        EXPECT_EQ(s.caretRect, c.expected);
    }
}

TEST(AXSnapshotTest, TheDesktopsOwnTextMarkersPlaceTheCaret) {
    AXTestDesktop t(field("abc"));
    t.desktop.setGivesTextMarkers(t.host, true);
    t.desktop.moveCaret(t.field, 1);
    t.accessibility.failUnscriptedBounds();
    const AXSnapshot s = t.client->snapshot();
    ASSERT_TRUE(s.caretRect);
    EXPECT_EQ(s.caretRect->width, 1);
    EXPECT_EQ(t.desktop.accessCount("AXBoundsForTextMarkerRange"), 1);
}

}  // namespace
}  // namespace murmurelle
