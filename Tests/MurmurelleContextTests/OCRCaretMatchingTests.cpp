#include "MurmurelleContext/OCRCaretLocator.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using OCRChar = OCRCaretLocator::OCRChar;

// Recognised characters, one string a line, each 8 points wide on a 10-point pitch, 14 high, lines 20 apart.
std::vector<OCRChar> read(std::vector<std::string> lines) {
    std::vector<OCRChar> chars;
    for (int line = 0; line < int(lines.size()); ++line) {
        int column = 0;
        for (const auto grapheme : text::graphemes(lines[line]))
            chars.push_back({std::string(grapheme), Rect{10.0 * column++, 100.0 + 20 * line, 8, 14}, line});
    }
    return chars;
}

// The right edge of the anchor, as the caret's x; nothing when no caret was found.
std::optional<double> caretX(std::string_view text, std::int64_t caretIndex, const std::vector<OCRChar>& chars) {
    const auto found = OCRCaretLocator::match(text, caretIndex, chars);
    if (!found) return std::nullopt;
    EXPECT_EQ(found->caretRect.width, 1);
    return found->caretRect.x;
}

TEST(OCRCaretMatchingTest, AlignsTheTextWithTheRecognisedCharacters) {
    const struct {
        const char* name;
        std::string text;
        std::int64_t caretIndex;
        std::vector<std::string> recognised;
        std::optional<double> x;  // 10 per character before the anchor, + 8
    } kCases[] = {
        {"the lost space is passed over", "Hello wor", 9, {"Helloworld"}, 78},
        {"the caret index cuts the text", "Hello world", 3, {"Helloworld"}, 28},
        {"a caret index beyond the text takes it all", "Hel", 9, {"Helloworld"}, 28},
        {"accents as read", "Été à Sète", 10, {"Été à Sète"}, 98},
        {"accents dropped", "Été à Sète", 10, {"Ete a Sete"}, 98},
        {"0 for O, 1 for l, | for I", "OlI", 3, {"01|"}, 28},
        {"lowercase", "o", 1, {"O"}, 8},
        {"three ahead", "ab", 2, {"axyzb"}, 48},
        {"four ahead is too far", "ab", 2, {"awxyzb"}, 8},
        {"an extra typed character", "abXc", 4, {"abc"}, 28},
        {"a line feed passes the rest of the line", "ab\ncd", 5, {"abz", "cd"}, 18},
        {"a line feed at the end of what was read", "ab\ncd", 5, {"ab"}, 18},
        {"nothing alike", "xyz", 3, {"abc"}, std::nullopt},
        {"no caret", "abc", 0, {"abc"}, std::nullopt},
        {"no text", "", 3, {"abc"}, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(caretX(c.text, c.caretIndex, read(c.recognised)), c.x);
    }
    // The caret stands on the anchor's line, as tall as the anchor.
    const auto found = OCRCaretLocator::match("ab\ncd", 5, read({"abz", "cd"}));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->caretRect, (Rect{18, 120, 1, 14}));
}

TEST(OCRCaretMatchingTest, LooksAlikeOnlyForTheConfusedPairs) {
    const struct {
        const char *a, *b;
        bool alike;
    } kCases[] = {
        {"O", "0", true},  {"0", "o", true},  {"l", "1", true},  {"1", "I", true}, {"S", "5", true},
        {"5", "s", true},  {"B", "8", true},  {"|", "l", true},  {"I", "|", true}, {"É", "é", true},
        {"a", "a", true},  {"e", "é", true},  {"À", "a", true},  {"e", "è", true}, {"e", "a", false},
        {"8", "b", false}, {"O", "Q", false}, {"i", "|", false}, {"L", "1", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(OCRCaretLocator::charsRoughlyEqual(c.a, c.b), c.alike);
        EXPECT_EQ(OCRCaretLocator::charsRoughlyEqual(c.b, c.a), c.alike);
    }
}

TEST(OCRCaretMatchingTest, InfersMetricsFromTheBoxes) {
    const auto withHeights = [](std::vector<std::pair<double, double>> topsAndHeights) {
        std::vector<OCRChar> chars;
        int line = 0;
        double lastTop = -1;
        for (const auto& [top, height] : topsAndHeights) {
            if (lastTop >= 0 && top != lastTop) ++line;
            lastTop = top;
            chars.push_back({"a", Rect{0, top, 8, height}, line});
        }
        return chars;
    };
    // Median of 10, 12, 14, 20 is 14: font 10, one line, so the line height is the median height.
    EXPECT_EQ(OCRCaretLocator::inferMetrics(withHeights({{100, 10}, {100, 12}, {100, 14}, {100, 20}})),
              CalibratedMetrics(10, 4, 14));
    // Tops 100, 120, 150: steps 20 and 30, the upper middle one taken.
    EXPECT_EQ(OCRCaretLocator::inferMetrics(withHeights({{100, 28}, {120, 28}, {150, 28}})),
              CalibratedMetrics(20, 4, 30));
    // Three lines whose first two share a top: the zero step is left out.
    auto chars = withHeights({{100, 14}, {118, 14}});
    chars.insert(chars.begin() + 1, OCRChar{"b", Rect{0, 100, 8, 14}, 1});
    chars.back().lineIndex = 2;
    EXPECT_EQ(OCRCaretLocator::inferMetrics(chars), CalibratedMetrics(10, 4, 18));
    // Tiny text: font 5 raised to 10, and the line with it.
    EXPECT_EQ(OCRCaretLocator::inferMetrics(withHeights({{100, 7}, {100, 7}})), CalibratedMetrics(10, 4, 10));
}

TEST(OCRCaretMatchingTest, FlattensLinesInReadingOrderOntoTheTarget) {
    const auto line = [](std::string text, Rect box, std::vector<RecognizedCharacter> characters) {
        return RecognizedLine{box, {{std::move(text), 0.9f, std::move(characters)}}};
    };
    const Rect target{100, 200, 400, 100};
    const std::vector<RecognizedLine> lines{
        // The lower line first, and the upper line in two pieces listed right to left.
        line("cd", {0, 0.1, 0.5, 0.2}, {{0, 1, {0, 0.1, 0.25, 0.2}}, {1, 2, {0.25, 0.1, 0.25, 0.2}}}),
        line("b", {0.5, 0.62, 0.25, 0.2}, {{0, 1, {0.5, 0.62, 0.25, 0.2}}}),
        // "é" has no box: left out.
        line("aé", {0, 0.6, 0.5, 0.2}, {{0, 1, {0, 0.6, 0.25, 0.2}}}),
        RecognizedLine{{0, 0.3, 1, 0.1}, {}},
        line("", {0, 0.4, 1, 0.1}, {}),
    };
    const auto chars = OCRCaretLocator::flatten(lines, target);
    std::string order;
    for (const auto& c : chars) order += c.character + std::to_string(c.lineIndex);
    EXPECT_EQ(order, "a0b0c1d1");
    // Bottom-left normalised to top-left points: y = 200 + (1 - 0.8) × 100.
    EXPECT_EQ(chars.front().rect, (Rect{100, 220, 100, 20}));
    EXPECT_EQ(chars.back().rect, (Rect{200, 270, 100, 20}));
}

TEST(OCRCaretMatchingTest, CropsTheElementOutOfTheCapture) {
    const struct {
        const char* name;
        Rect element, window;
        int imageWidth, imageHeight;
        std::optional<Rect> crop;
    } kCases[] = {
        {"0.8 pixels a point", {110, 220, 400, 100}, {100, 200, 1600, 1000}, 1280, 800, Rect{8, 16, 320, 80}},
        {"one pixel a point", {110, 220, 400, 100}, {100, 200, 900, 600}, 900, 600, Rect{10, 20, 400, 100}},
        {"cut at the right edge", {800, 220, 400, 100}, {100, 200, 900, 600}, 900, 600, Rect{700, 20, 200, 100}},
        {"cut at the top-left edges", {90, 150, 400, 100}, {100, 200, 900, 600}, 900, 600, Rect{0, 0, 390, 50}},
        {"widened to whole pixels", {110.5, 220.25, 40, 10}, {100, 200, 900, 600}, 900, 600, Rect{10, 20, 41, 11}},
        {"left of the window", {0, 220, 90, 100}, {100, 200, 900, 600}, 900, 600, std::nullopt},
        {"four pixels high", {110, 220, 400, 4}, {100, 200, 900, 600}, 900, 600, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OCRCaretLocator::cropRect(c.element, c.window, c.imageWidth, c.imageHeight), c.crop);
    }
    // Back in points, the crop cut at the right edge shows the element's left part only.
    EXPECT_EQ(OCRCaretLocator::screenRectOfCrop({700, 20, 200, 100}, {100, 200, 900, 600}, 900),
              (Rect{800, 220, 200, 100}));
    EXPECT_EQ(OCRCaretLocator::screenRectOfCrop({8, 16, 320, 80}, {100, 200, 1600, 1000}, 1280),
              (Rect{110, 220, 400, 100}));
}

}  // namespace
}  // namespace murmurelle
