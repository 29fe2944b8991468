#include "MurmurellePlatform/TesseractTextRecognizer.h"

#include "MurmurelleBase/Text.h"

#include "RecognizeNow.h"
#include "TextImages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murmurelle {
namespace {

using testing::recognizeNow;
using testing::renderTextImage;

constexpr double tolerance = 0.02;  // of the image's size

void expectNear(const Rect& actual, const Rect& expected, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.minX(), expected.minX(), tolerance);
    EXPECT_NEAR(actual.maxX(), expected.maxX(), tolerance);
    EXPECT_NEAR(actual.minY(), expected.minY(), tolerance);
    EXPECT_NEAR(actual.maxY(), expected.maxY(), tolerance);
}

const std::vector<testing::TextLine> frenchLines{
    {"Où êtes-vous allés à Noël cette année ?", 30, 60, 24},
    {"Ça s'est très bien passé, merci beaucoup.", 30, 140, 24},
};

// Lines read with their accents, boxes in the bottom-left normalised space (the first line drawn is
// the higher one, so it has the larger y), and only the region asked for.
TEST(TesseractTextRecognizerTest, ReadsFrenchLinesWithTheirBoxes) {
    const auto drawn = renderTextImage(640, 200, frenchLines);
    testing::writeImage(drawn.image, "tesseract-lines.png");
    TesseractTextRecognizer recognizer;

    const auto whole = recognizeNow(recognizer, drawn.image, {{"fr-FR", "en-US"}, true, false, {}});
    ASSERT_FALSE(whole.error) << *whole.error;
    ASSERT_EQ(whole.lines.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(whole.lines[i].best());
        EXPECT_EQ(whole.lines[i].best()->text, frenchLines[i].text);
        EXPECT_GT(whole.lines[i].best()->confidence, 0.5f);
        EXPECT_TRUE(whole.lines[i].best()->characters.empty());
        expectNear(whole.lines[i].boundingBox, drawn.lines[i].normalised, "line box");
    }

    // The lower half only: the second line, its box still in the whole image's space.
    const auto lower = recognizeNow(recognizer, drawn.image, {{"fr-FR"}, true, false, {Rect{0, 0, 1, 0.5}}});
    ASSERT_FALSE(lower.error);
    ASSERT_EQ(lower.lines.size(), 1u);
    EXPECT_EQ(lower.lines[0].best()->text, frenchLines[1].text);
    expectNear(lower.lines[0].boundingBox, drawn.lines[1].normalised, "region line box");
}

// Without language correction each character comes with its byte range and a box near the glyph
// that was drawn there.
TEST(TesseractTextRecognizerTest, CharacterBoxesFollowTheDrawnGlyphs) {
    const std::vector<testing::TextLine> field{{"Merci pour vos réponses", 20, 40, 26}};
    const auto drawn = renderTextImage(420, 60, field);
    TesseractTextRecognizer recognizer;
    const auto result = recognizeNow(recognizer, drawn.image, {{"fr-FR", "en-US"}, false, true, {}});
    ASSERT_FALSE(result.error);
    ASSERT_EQ(result.lines.size(), 1u);
    const auto& candidate = *result.lines[0].best();
    EXPECT_EQ(candidate.text, field[0].text);

    std::vector<Rect> pens;  // the drawn characters, spaces left out as recognition leaves them
    const auto glyphs = text::graphemes(field[0].text);
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (glyphs[i] != " ") pens.push_back(drawn.lines[0].characters[i]);
    ASSERT_EQ(candidate.characters.size(), pens.size());
    for (std::size_t i = 0; i < pens.size(); ++i) {
        const auto& c = candidate.characters[i];
        SCOPED_TRACE(candidate.text.substr(c.begin, c.end - c.begin));
        EXPECT_EQ(text::graphemeCount(std::string_view(candidate.text).substr(c.begin, c.end - c.begin)), 1u);
        const double midX = c.boundingBox.midX() * drawn.image.width;
        // The engine places characters from its network's time steps, a few pixels off the ink.
        EXPECT_GE(midX, pens[i].minX() - 8);
        EXPECT_LE(midX, pens[i].maxX() + 8);
        const double bottom = (1 - c.boundingBox.minY()) * drawn.image.height;
        EXPECT_NEAR(bottom, field[0].baseline, 8);  // baseline, or the descender of p
    }
}

TEST(TesseractTextRecognizerTest, LanguagesWithoutAModelFailClearly) {
    TesseractTextRecognizer recognizer;
    const auto drawn = renderTextImage(100, 40, {});
    const auto result = recognizeNow(recognizer, drawn.image, {{"tlh"}, true, false, {}});
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.lines.empty());
    EXPECT_EQ(TesseractTextRecognizer::tesseractLanguage("fr-FR"), "fra");
    EXPECT_EQ(TesseractTextRecognizer::tesseractLanguage("en_US"), "eng");
    EXPECT_EQ(TesseractTextRecognizer::tesseractLanguage("de"), "deu");
    EXPECT_FALSE(TesseractTextRecognizer::tesseractLanguage("tlh"));
}

// A language whose model is not installed is left out, first in the list or not, and the others read.
TEST(TesseractTextRecognizerTest, ALanguageWithoutItsModelIsSkipped) {
    TesseractTextRecognizer recognizer;
    const auto drawn = renderTextImage(640, 200, frenchLines);
    if (!recognizeNow(recognizer, drawn.image, {{"ja-JP"}, true, false, {}}).error)
        GTEST_SKIP() << "the Japanese model is installed here: no missing model to leave out";
    for (const auto& languages : {std::vector<std::string>{"ja-JP", "fr-FR"}, {"fr-FR", "ja-JP", "en-US"}}) {
        SCOPED_TRACE(languages.front());
        const auto result = recognizeNow(recognizer, drawn.image, {languages, true, false, {}});
        ASSERT_FALSE(result.error) << *result.error;
        ASSERT_EQ(result.lines.size(), 2u);
        EXPECT_EQ(result.lines[0].best()->text, frenchLines[0].text);
    }
}

}  // namespace
}  // namespace murmurelle
