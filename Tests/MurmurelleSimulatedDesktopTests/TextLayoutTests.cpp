/*
 * Pins down where text lands in a simulated field, from character ranges to screen rectangles. One
 * test asks the accessibility backend for the bounds of a table of ranges, and another follows a
 * single element while its text and its window change. A third drives the text model directly and
 * compares its reused layout with a fresh one after each edit. The last checks that the
 * measurement service gives the widths and line height on which the expected rectangles rest.
 */
#include "DesktopFixture.h"

#include "MurmurelleSimulatedDesktop/TextFieldModel.h"

namespace murmurelle {
namespace {

// The field sits at (120, 500) on screen, its text 4 and 2 points further in; at 10 points every
// character is 6 wide and every line 12 high.
using TextLayout = DesktopTest;

// An empty result means that no rectangle came back for the range, which is different from the
// zero-width rectangle of a caret.
std::optional<Rect> boundsOf(AccessibilityBackend& ax, const AXElement& element, AXRange range) {
    return ax.copyParameterizedAttribute(element, "AXBoundsForRange", range).as<Rect>();
}

TEST_F(TextLayout, BoundsOfRangesFollowTheMetricModel) {
    struct Case {
        const char* name;
        std::string value;
        double fieldWidth;
        // Start and length count UTF-16 units, not characters. An emoji takes two, so the b after
        // "a" and an emoji is at 3 but sits in column 2, at 124 + 2 * 6 = 136.
        AXRange range;
        std::optional<Rect> expect;
    };
    // At width 38 five characters fit on a line, but a space may hang past its end. In "hello
    // world" the range {4, 3} covers the o, the space and the w, so its box runs from the w at 124
    // to the end of the space at 160, over both lines.
    const std::vector<Case> cases = {
        {"first character", "hello world", 600, {0, 1}, Rect{124, 502, 6, 12}},
        {"a word", "hello world", 600, {6, 5}, Rect{160, 502, 30, 12}},
        {"caret at the end", "hello", 600, {5, 0}, Rect{154, 502, 0, 12}},
        {"empty field", "", 600, {0, 0}, Rect{124, 502, 0, 12}},
        {"wraps at the word", "hello world", 38, {6, 1}, Rect{124, 514, 6, 12}},
        {"spans two lines", "hello world", 38, {4, 3}, Rect{124, 502, 36, 24}},
        {"long word cut", "abcdefgh", 38, {5, 1}, Rect{124, 514, 6, 12}},
        {"after a line feed", "ab\ncd", 600, {3, 1}, Rect{124, 514, 6, 12}},
        {"caret after a final line feed", "ab\n", 600, {3, 0}, Rect{124, 514, 0, 12}},
        {"an emoji is one character", "a\U0001F600b", 600, {3, 1}, Rect{136, 502, 6, 12}},
        {"past the end", "abc", 600, {2, 5}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedFieldSpec spec = fieldSpec(c.value);
        spec.frame.width = c.fieldWidth;
        desktop.focusField(desktop.addField(window, spec));
        EXPECT_EQ(boundsOf(ax(), focused(), c.range), c.expect);
    }
}

// The layout is kept between edits and laid out again only from the line before an edit: after every
// edit it is the layout of the same text laid out from nothing.
TEST(TextFieldLayout, EditsLayOutAsTheSameTextFromNothing) {
    const FontSpec font{"DejaVu Sans Mono", 10};
    constexpr double width = 68;  // ten characters a line
    // One model goes through all the edits, each acting on the text the last one left. It is laid
    // out once before the first, so that there is already a layout to keep.
    TextFieldModel edited;
    edited.setValue(u"Bonjour Paul, je reviens\nvers vous demain matin avec une proposition longuissime.");
    (void)edited.layout(width, font);
    struct Edit {
        const char* name;
        std::int64_t at;
        std::u16string typed;  // empty: a Backspace
    };
    const Edit edits[] = {
        {"a word typed at the end", -1, u" Merci"},
        {"a space that pulls a word up", 8, u""},
        {"a long word at the start", 0, u"Extraordinairement "},
        {"a line feed in the middle", 30, u"\n"},
        {"a combining accent joins the letter before it", 4, u"\u0301"},
        {"the line feed taken away", 31, u""},
        {"an emoji", 12, u"\U0001F600"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        const auto length = std::int64_t(edited.value().size());
        // A negative offset stands for the end of the text; the others are capped at its length.
        edited.select({e.at < 0 ? length : std::min(e.at, length), 0});
        if (e.typed.empty())
            edited.backspace();
        else
            edited.insert(e.typed);
        TextFieldModel fresh;
        fresh.setValue(edited.value());
        const auto& kept = edited.layout(width, font);
        const auto& anew = fresh.layout(width, font);
        // The loop indexes both layouts by the same i, so a difference in size has to end the test
        // here.
        ASSERT_EQ(kept.size(), anew.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].begin16, anew[i].begin16) << i;
            EXPECT_EQ(kept[i].line, anew[i].line) << i;
            EXPECT_EQ(kept[i].column, anew[i].column) << i;
        }
    }
}

TEST_F(TextLayout, BoundsMoveWithTheTextAndTheWindow) {
    desktop.type("world");
    const AXElement element = focused();
    EXPECT_EQ(boundsOf(ax(), element, {0, 1}), (Rect{124, 502, 6, 12}));
    // Typing in front of the w moves it from column 0 to column 6, so its x becomes 124 + 6 * 6 =
    // 160.
    desktop.moveCaret(field, 0);
    desktop.type("hello ");
    EXPECT_EQ(boundsOf(ax(), element, {6, 1}), (Rect{160, 502, 6, 12}));
    // The window's origin goes from (100, 100) to (0, 0), and the same element must now answer 100
    // less on both axes.
    desktop.setWindowFrame(window, {0, 0, 800, 600});
    EXPECT_EQ(boundsOf(ax(), element, {6, 1}), (Rect{60, 402, 6, 12}));
}

TEST_F(TextLayout, MeasurementAgreesWithTheFieldBounds) {
    auto& measurement = desktop.textMeasurement();
    const auto font = measurement.font("DejaVu Sans Mono", 10);
    ASSERT_TRUE(font);
    EXPECT_DOUBLE_EQ(measurement.width("hello ", *font), 36);
    // A letter and its combining accent are measured as one character.
    EXPECT_DOUBLE_EQ(measurement.width("e\u0301", *font), 6);
    EXPECT_DOUBLE_EQ(measurement.metrics(*font).lineHeight(), 12);
    EXPECT_FALSE(measurement.font("No Such Family", 10));
    EXPECT_EQ(measurement.systemFont(14).pointSize, 14);
}

}  // namespace
}  // namespace murmurelle
