/*
 * Checks how VisionOCR turns recognized lines into one text: which lines it keeps by position, how
 * it picks a band of neighbouring lines, where it cuts and what it asks of the recognizer. The
 * fixture scripts a fake recognizer's answer before each request, so positions are exact and no
 * image is needed. The final test replaces the fake with Tesseract and reads a drawn chat window.
 */
#include "MurmurelleContext/VisionOCR.h"

#include "MurmurelleBase/Text.h"
#include "MurmurellePlatform/TesseractTextRecognizer.h"
#include "MurmurelleTesting/FakeTextRecognizer.h"

#include "TextImages.h"

#include <gtest/gtest.h>

#include <future>

namespace murmurelle {
namespace {

RecognizedLine recognized(std::string text, Rect box) {
    return {box, {{std::move(text), 0.8f, {}}}};
}

// A small line centred on (x, y); sizes in powers of two, so that the centre is exact.
RecognizedLine at(std::string text, double x, double y) {
    // The offsets are half the width and half the height, 0.25 / 2 and 0.03125 / 2, so the box's
    // midpoint is exactly (x, y).
    return recognized(std::move(text), Rect{x - 0.125, y - 0.015625, 0.25, 0.03125});
}

// Waits on a future for the reply. The inline executor runs the callback on whichever thread
// replies; an executor that the test had to turn itself would deadlock here, since this thread is
// blocked in get.
VisionOCRResult extractNow(VisionOCR& ocr, PixelImage image, std::optional<Rect> exclude, std::optional<Rect> include) {
    static InlineExecutor onReplyingThread;
    std::promise<VisionOCRResult> promise;
    auto future = promise.get_future();
    ocr.extract(std::move(image), exclude, include, onReplyingThread,
                [&promise](VisionOCRResult result) { promise.set_value(std::move(result)); });
    return future.get();
}

class VisionOCRTest : public ::testing::Test {
protected:
    std::string extract(std::vector<RecognizedLine> lines, std::optional<Rect> exclude = std::nullopt,
                        std::optional<Rect> include = std::nullopt) {
        recognizer.answer({std::move(lines), std::nullopt});
        auto result = extractNow(ocr, PixelImage{}, exclude, include);
        EXPECT_FALSE(result.requestFailed);
        return result.text;
    }

    FakeTextRecognizer recognizer;
    FakeEnvironment environment;
    VisionOCR ocr{recognizer, {"fr-FR", "en-US"}, environment};
};

TEST_F(VisionOCRTest, KeepsLinesByTheirMidpoints) {
    // Both rectangles include their lower and left edges and leave out the upper and right ones,
    // with y growing upwards. A midpoint at (0.5, 0.625) is inside the first, as 0.625 < 0.75, but
    // just past the second, as 0.375 + 0.25 = 0.625, so the line is kept.
    const Rect include{0.25, 0.25, 0.5, 0.5};      // [0.25, 0.75) both ways
    const Rect exclude{0.375, 0.375, 0.25, 0.25};  // [0.375, 0.625)
    const struct {
        const char* name;
        Point mid;
        bool kept;
    } kCases[] = {
        {"inside", {0.3125, 0.3125}, true},
        {"on the lower left edges", {0.25, 0.25}, true},
        {"on the upper edge", {0.3125, 0.75}, false},
        {"on the right edge", {0.75, 0.3125}, false},
        {"outside", {0.125, 0.5}, false},
        {"inside both", {0.5, 0.5}, false},
        {"on the exclusion's upper edge", {0.5, 0.625}, true},
        {"on the exclusion's lower edge", {0.5, 0.375}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract({at("ligne", c.mid.x, c.mid.y)}, exclude, include), c.kept ? "ligne" : "");
    }
    EXPECT_EQ(extract({at("ici", 0.9, 0.9), at("là", 0.5, 0.5)}), "ici là");
    EXPECT_EQ(extract({at("ici", 0.9, 0.9), at("là", 0.5, 0.5)}, exclude), "ici");
    EXPECT_EQ(extract({at("ici", 0.9, 0.9)}, std::nullopt, include), "");
    EXPECT_EQ(extract({}), "");
    // A line without a candidate is skipped.
    EXPECT_EQ(extract({RecognizedLine{Rect{0.3, 0.3, 0.1, 0.1}, {}}, at("reste", 0.5, 0.5)}), "reste");
}

TEST_F(VisionOCRTest, ClusteringCanBeSwitchedOffAtEachCall) {
    // Five lines: a lone footer under a two-line band, which clustering picks.
    const std::vector<RecognizedLine> lines{at("pied", 0.5, 0.05), at("message un", 0.5, 0.5), at("titre", 0.5, 0.95),
                                            at("message deux", 0.5, 0.47), at("menu", 0.5, 0.8)};
    EXPECT_EQ(extract(lines), "message un message deux");
    // An empty value counts as not set, so clustering stays on.
    environment.set("MURMURELLE_OCR_NO_CLUSTERING", "");
    EXPECT_EQ(extract(lines), "message un message deux");
    // With clustering off, the lines are joined in the recognizer's order, not from top to bottom:
    // pied comes first although it is lowest.
    environment.set("MURMURELLE_OCR_NO_CLUSTERING", "1");
    EXPECT_EQ(extract(lines), "pied message un titre message deux menu");
}

TEST_F(VisionOCRTest, CutsAtFiveHundredCharacters) {
    std::string accented;
    // Each é takes two bytes, so a limit counted in bytes would cut this text at half its length.
    // Exactly 500 characters pass whole; the ellipsis comes on top, which makes 501.
    for (int i = 0; i < 500; ++i) accented += "é";
    EXPECT_EQ(extract({at(accented, 0.5, 0.5)}), accented);
    const std::string cut = extract({at(accented + "z", 0.5, 0.5)});
    EXPECT_EQ(cut, accented + "…");
    EXPECT_EQ(text::graphemeCount(cut), 501u);
}

TEST_F(VisionOCRTest, AsksForCorrectedProseInTheCurrentLanguages) {
    extract({});
    EXPECT_EQ(recognizer.lastRequest().languages, (std::vector<std::string>{"fr-FR", "en-US"}));
    EXPECT_TRUE(recognizer.lastRequest().usesLanguageCorrection);
    EXPECT_FALSE(recognizer.lastRequest().wantsCharacterBoxes);
    EXPECT_TRUE(recognizer.lastRequest().regions.empty());
    ocr.setLanguages({"en-US"});
    extract({});
    EXPECT_EQ(recognizer.lastRequest().languages, std::vector<std::string>{"en-US"});
    // An empty list falls back to French alone instead of sending a request without a language.
    ocr.setLanguages({});
    extract({});
    EXPECT_EQ(recognizer.lastRequest().languages, std::vector<std::string>{"fr-FR"});

    // The answer carries both a line and an error; the error wins and the line is discarded. The
    // fixture's extract is bypassed because it expects success.
    recognizer.answer({{at("perdu", 0.5, 0.5)}, "no recognition model"});
    const auto failed = extractNow(ocr, PixelImage{}, std::nullopt, std::nullopt);
    ASSERT_TRUE(failed.requestFailed);
    EXPECT_EQ(failed.requestFailed->platformError, "no recognition model");
    EXPECT_EQ(failed.text, "");
}

// A chat window as the enricher hands it over, with the field to leave out and the region above it,
// below the title bar. The band nearest the field wins over the older message.
TEST(VisionOCRRecognitionTest, ReadsTheLatestMessageAboveTheField) {
    const auto drawn = testing::renderTextImage(1000, 300, testing::chatWindowLines());
    testing::writeImage(drawn.image, "vision-ocr-window.png");
    TesseractTextRecognizer recognizer;
    // Nothing is set here, so clustering stays on, which the test needs to leave out the older
    // message.
    const FakeEnvironment noOverrides;
    VisionOCR ocr(recognizer, {"fr-FR", "en-US"}, noOverrides);

    // The field is the bottom 60 pixels; the region above it starts below the title bar.
    const Rect field{0, 0, 1, 60.0 / 300};
    // Fractions of the 300 pixel height, measured from the bottom: the region runs from 60 to 255,
    // which leaves the top 45 pixels to the title bar.
    const Rect above{0, 60.0 / 300, 1, 195.0 / 300};
    const auto result = extractNow(ocr, drawn.image, field, above);
    ASSERT_FALSE(result.requestFailed);
    EXPECT_EQ(result.text,
              "Bonjour, ma commande n'est pas arrivée. Pouvez-vous vérifier où elle en est ? Merci d'avance, Hélène");
}

}  // namespace
}  // namespace murmurelle
