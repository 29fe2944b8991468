/*
 * Checks where a caret is placed when only an element's rectangle, its text and a character index
 * are known. A fake measurement gives characters a fixed advance, so the expected rectangles can
 * be worked out by hand: x is the left edge plus padding plus the width of the caret's line up to
 * it, y is the top plus padding plus one line height per line above, and both are then clamped.
 * The later tests take apart what goes into that result: font choice, calibrated metrics, cutting
 * a line into tokens and wrapping them.
 */
#include "MurmurelleInput/CaretEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "MurmurelleBase/Text.h"

namespace murmurelle {

// GoogleTest finds this printer by argument-dependent lookup, so it stays outside the unnamed
// namespace below, which that lookup would not reach.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

// Every character is as wide as half the font size in the system font, and as the whole size in the
// one installed family "Wide", so that a rectangle tells which font and size the estimate used.
class FixedAdvanceMeasurement : public TextMeasurement {
public:
    // An exact match on the one family: another name gives nullopt, which is how the cases with an
    // unknown family end up in systemFont.
    std::optional<FontSpec> font(std::string_view familyName, double pointSize) override {
        if (familyName != "Wide") return std::nullopt;
        return FontSpec{"Wide", pointSize};
    }
    FontSpec systemFont(double pointSize) override { return {"System", pointSize}; }
    // Counts graphemes, not bytes, so an e with a combining accent is one advance wide. At 14
    // points "hello" takes 5 × 7 = 35 points in the system font and 5 × 14 = 70 in Wide.
    double width(std::string_view text, const FontSpec& font) override {
        measured.emplace_back(text);
        const double advance = font.familyName == "Wide" ? font.pointSize : font.pointSize / 2;
        return static_cast<double>(text::graphemeCount(text)) * advance;
    }
    FontMetrics metrics(const FontSpec& font) override { return {font.pointSize * 0.8, font.pointSize * 0.2, 0}; }

    // The texts passed to width, in call order and with repeats; owned copies, because a view may
    // not outlive the call.
    std::vector<std::string> measured;
};

class CaretEstimatorTest : public ::testing::Test {
protected:
    FixedAdvanceMeasurement measurement;
    // Built from measurement, so it has to be declared after it.
    CaretEstimator estimator{measurement};
};

// Without font or metrics: system font 14 (7 points a character), padding 6, line height 20.
constexpr Rect field{100, 200, 300, 100};
// A usable width of 82 − 12 = 70 points: ten characters of the default font.
constexpr Rect tenCharacters{100, 200, 82, 100};

// The index counts characters as width does, not bytes, and is signed so that a case can pass -1.
struct EstimateCase {
    const char* name;
    Rect element;
    std::string_view text;
    std::int64_t caretIndex;
    std::optional<Rect> expected;
};

void expectEstimates(const CaretEstimator& estimator, const std::vector<EstimateCase>& cases,
                     const std::optional<AXFontInfo>& font = std::nullopt,
                     const std::optional<CalibratedMetrics>& metrics = std::nullopt) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(estimator.estimateRect(c.element, c.text, c.caretIndex, font, metrics), c.expected);
    }
}

// Index 5 of "hello" gives x = 100 + 6 + 35 = 141. A line break takes x back to 106 and adds 20 to
// y: index 4 of "a\n\nbc" is after the b, two lines down, so x = 113 and y = 206 + 40 = 246. CR LF
// is one character, hence index 6 starts "world" with either line ending.
TEST_F(CaretEstimatorTest, PlacesTheCaretAfterTheCharactersBeforeIt) {
    expectEstimates(
        estimator,
        {
            {"caret at 0", field, "hello", 0, Rect{106, 206, 1, 20}},
            {"empty text", field, "", 0, Rect{106, 206, 1, 20}},
            {"after the last character", field, "hello", 5, Rect{141, 206, 1, 20}},
            {"inside the text", field, "hello", 2, Rect{120, 206, 1, 20}},
            {"right after a line feed", field, "hello\nworld", 6, Rect{106, 226, 1, 20}},
            {"text ending with a line feed", field, "hello\n", 6, Rect{106, 226, 1, 20}},
            {"two line feeds", field, "a\n\nbc", 4, Rect{113, 246, 1, 20}},
            {"CR LF is one line break", field, "hello\r\nworld", 6, Rect{106, 226, 1, 20}},
            {"after CR LF", field, "hello\r\nworld", 7, Rect{113, 226, 1, 20}},
            {"e and a combining accent are one character", field, "e\u0301x", 1, Rect{113, 206, 1, 20}},
            {"after the accented e and x", field, "e\u0301x", 2, Rect{120, 206, 1, 20}},
            {"an emoji with a modifier is one character", field, "\U0001F44D\U0001F3FDok", 1, Rect{113, 206, 1, 20}},
            {"a tab is a character", field, "\tab", 3, Rect{127, 206, 1, 20}},
        });
}

// Valid indexes run from 0 to the number of characters, both included; outside that there is no
// answer rather than a clamped one. The accented e is one character in two code points, so index 2
// is already outside. NaN compares false with everything, so a test for width <= 0 alone would let
// it in.
TEST_F(CaretEstimatorTest, GivesNothingForAnEmptyElementOrAnIndexOutsideTheText) {
    expectEstimates(
        estimator,
        {
            {"width 0", {100, 200, 0, 100}, "hello", 1, std::nullopt},
            {"height 0", {100, 200, 300, 0}, "hello", 1, std::nullopt},
            {"negative width", {100, 200, -5, 100}, "hello", 1, std::nullopt},
            {"not a number", {100, 200, std::numeric_limits<double>::quiet_NaN(), 100}, "hello", 1, std::nullopt},
            {"index -1", field, "hello", -1, std::nullopt},
            {"one past the end", field, "hello", 6, std::nullopt},
            {"one past the accented e", field, "e\u0301", 2, std::nullopt},
            {"past an empty text", field, "", 1, std::nullopt},
            {"far past the end", field, "hello", std::numeric_limits<std::int64_t>::max(), std::nullopt},
        });
}

// Ten characters take 70 points, exactly the usable width, and stay: x = 106 + 70 = 176. An
// eleventh makes 77, so "efghij" moves down and only its own 42 points count: x = 148. The upper
// bound of x is 100 + 82 − 1 = 181, the right edge less the caret's width; that of y is 200 + 100
// − 20 = 280, where the sixth line would otherwise be at 306.
TEST_F(CaretEstimatorTest, WrapsWordsAtTheInnerWidth) {
    expectEstimates(
        estimator,
        {
            {"exactly the width stays on the line", tenCharacters, "abcd efghi", 10, Rect{176, 206, 1, 20}},
            {"one character more wraps the word", tenCharacters, "abcd efghij", 11, Rect{148, 226, 1, 20}},
            {"a following space that no longer fits takes the word down", tenCharacters, "abcd efghi ", 11,
             Rect{148, 226, 1, 20}},
            {"two wraps", tenCharacters, "hello world again", 17, Rect{141, 246, 1, 20}},
            {"a wrapped hard line before the caret's own", tenCharacters, "hello world again\nab", 20,
             Rect{120, 266, 1, 20}},
            {"text after the caret plays no part", tenCharacters, "abcd efghijklmnop", 5, Rect{141, 206, 1, 20}},
            {"a word wider than the element stays whole and x is clamped", tenCharacters, "abcdefghijklmnop", 16,
             Rect{181, 206, 1, 20}},
            {"more lines than shown: y sticks to the last line", field, "a\nb\nc\nd\ne\nf", 11, Rect{113, 280, 1, 20}},
        });
}

// In an element lower than one line the bounds of y cross: the bottom less a line height is 200 +
// 10 − 20 = 190, above the top at 200. Clamping to the upper bound last makes 190 the result.
TEST_F(CaretEstimatorTest, ClampsInOrderSoThatTheUpperBoundsWinInATinyElement) {
    // Usable width 1: every token lands on its own segment.
    const Rect tiny{100, 200, 10, 10};
    // Narrower than the padding: x = 106 is pulled back to 100 + 4 − 1 = 103.
    const Rect tinier{100, 200, 4, 10};
    expectEstimates(estimator, {
                                   {"second segment of a narrow element", tiny, "ab cd", 5, Rect{109, 190, 1, 20}},
                                   {"caret at 0 narrower than the padding", tinier, "ab", 0, Rect{103, 190, 1, 20}},
                               });
}

// Index 18 is the bar: "one two" and its line feed make 8 characters, "three four" another 10. The
// check that something was measured keeps the loop from passing over an empty list.
TEST_F(CaretEstimatorTest, NeverMeasuresTheTextAfterTheCaret) {
    ASSERT_TRUE(estimator.estimateRect(tenCharacters, "one two\nthree four|after", 18, std::nullopt));
    ASSERT_FALSE(measurement.measured.empty());
    for (const auto& s : measurement.measured) EXPECT_EQ(s.find("after"), std::string::npos) << s;
}

// Family and size fall back separately: Wide without a size is still Wide, at 14 points, so two
// characters end at 106 + 28 = 134. At 18 points the line height is 25.2, rounded up to 26.
TEST_F(CaretEstimatorTest, UsesTheHostFontWithoutMetrics) {
    const struct {
        const char* name;
        AXFontInfo font;
        Rect expected;
    } cases[] = {
        // Line height is the ceiling of 12 × 1.4 = 16.8.
        {"an installed family at its size", {"Wide", 12.0}, {130, 206, 1, 17}},
        {"an unknown family falls back to the system font", {"Nowhere", 12.0}, {118, 206, 1, 17}},
        {"no family", {std::nullopt, 18.0}, {124, 206, 1, 26}},
        {"an empty family", {"", 18.0}, {124, 206, 1, 26}},
        {"no size takes 14 points", {"Wide", std::nullopt}, {134, 206, 1, 20}},
        {"a size of 0 takes 14 points", {std::nullopt, 0.0}, {120, 206, 1, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(estimator.estimateRect(field, "ab", 2, c.font), c.expected);
    }
}

// The caret is on the second line after two characters: y = 200 + 4 + 22 = 226 and x = 104 + 2 × 8
// = 120, or 104 + 2 × 16 = 136 in Wide. The host's own size of 12 plays no part; it would give 128
// in Wide.
TEST_F(CaretEstimatorTest, CalibratedMetricsReplaceSizePaddingAndLineHeight) {
    const CalibratedMetrics metrics(16, 4, 22);
    const struct {
        const char* name;
        std::optional<AXFontInfo> font;
        Rect expected;
    } cases[] = {
        {"no font: system font at the calibrated size", std::nullopt, {120, 226, 1, 22}},
        {"the host's family at the calibrated size", AXFontInfo{"Wide", 12.0}, {136, 226, 1, 22}},
        {"an unknown family: system font at the calibrated size", AXFontInfo{"Nowhere", 12.0}, {120, 226, 1, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(estimator.estimateRect(field, "hello\nab", 8, c.font, metrics), c.expected);
    }
    // A padding of 0 puts the caret at the element's corner.
    EXPECT_EQ(estimator.estimateRect(field, "", 0, std::nullopt, CalibratedMetrics(12, -3, 15)),
              (Rect{100, 200, 1, 15}));
}

// The default line height of the cases above comes from these values: 14 × 1.4 = 19.6, rounded up
// to 20.
TEST_F(CaretEstimatorTest, DefaultsToTheSystemFontAt14) {
    EXPECT_EQ(estimator.defaultFont(), (FontSpec{"System", 14}));
    EXPECT_EQ(CaretEstimator::defaultPadding, 6);
    EXPECT_EQ(std::ceil(CaretEstimator::defaultFontSize * CaretEstimator::lineHeightMultiplier), 20);
}

// The font size is held between 10 and 64, the padding at 0 or more, and the line height at no
// less than the resulting font size. NaN ends at the lower bounds; a clamp rewritten with its
// comparisons turned round could let it through.
TEST(CalibratedMetricsTest, NormalisesFontPaddingAndLineHeight) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double font, padding, lineHeight;
        double expectedFont, expectedPadding, expectedLineHeight;
    } cases[] = {
        {8, 6, 6, 10, 6, 10},   {20, -3, 30, 20, 0, 30}, {10, 0, 10, 10, 0, 10},
        {70, 2, 50, 64, 2, 64},  // the line height follows the clamped font
        {64, 2, 80, 64, 2, 80}, {12, 5, 11, 12, 5, 12},  {nan, nan, nan, 10, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.font << "/" << c.padding << "/" << c.lineHeight);
        const CalibratedMetrics m(c.font, c.padding, c.lineHeight);
        EXPECT_EQ(m.fontPointSize(), c.expectedFont);
        EXPECT_EQ(m.leftPadding(), c.expectedPadding);
        EXPECT_EQ(m.lineHeight(), c.expectedLineHeight);
    }
    // Equality compares the normalised values, so different arguments can give equal metrics.
    EXPECT_EQ(CalibratedMetrics(8, -3, 6), CalibratedMetrics(10, 0, 10));
    EXPECT_NE(CalibratedMetrics(12, 0, 20), CalibratedMetrics(12, 1, 20));
}

// A token is a word with the spaces after it; leading spaces form a token of their own. Joined
// again, the tokens must give back the line unchanged.
TEST(CaretEstimatorTokeniseTest, CutsBeforeEveryWordThatFollowsASpace) {
    const struct {
        std::string_view line;
        std::vector<std::string_view> tokens;
    } cases[] = {
        {"", {}},
        {"hello world", {"hello ", "world"}},
        {"  hi", {"  ", "hi"}},
        {"a  b  ", {"a  ", "b  "}},
        {" ", {" "}},
        {"word", {"word"}},
        {"a\tb c", {"a\tb ", "c"}},  // only U+0020 is a space
        {"caf\u00E9 e\u0301t\u00E9", {"caf\u00E9 ", "e\u0301t\u00E9"}},
        {"no\u00A0break", {"no\u00A0break"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        const auto tokens = CaretEstimator::tokenise(c.line);
        EXPECT_EQ(tokens, c.tokens);
        std::string joined;
        for (const auto t : tokens) joined += t;
        EXPECT_EQ(joined, c.line);
    }
}

// A token moves down when the segment so far plus the token is wider than the width, but the first
// one stays, so a lone overlong word counts no wrap. In "  hi there" at 35, the spaces (14) and
// "hi " (21) fill the line exactly and "there" wraps. Trailing spaces count in full: "a  b  " at
// 21 wraps before the b.
TEST_F(CaretEstimatorTest, SoftWrapCountsWrapsAndKeepsTheLastSegment) {
    const FontSpec font{"System", 14};  // 7 points a character
    const struct {
        std::string_view line;
        double width;
        int wraps;
        std::string_view lastLine;
    } cases[] = {
        {"", 70, 0, ""},
        {"   ", 70, 0, "   "},
        {"hello world", 70, 1, "world"},
        {"hello world", 77, 0, "hello world"},
        {"  hi there", 35, 1, "there"},
        {"abcdefghijklmnop", 7, 0, "abcdefghijklmnop"},  // never broken inside a word
        {"ab cd ef", 1, 2, "ef"},
        {"a  b  ", 21, 1, "b  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.line << "\" in " << c.width);
        EXPECT_EQ(estimator.softWrap(c.line, c.width, font),
                  (CaretEstimator::SoftWrap{c.wraps, std::string(c.lastLine)}));
    }
}

}  // namespace
}  // namespace murmurelle
