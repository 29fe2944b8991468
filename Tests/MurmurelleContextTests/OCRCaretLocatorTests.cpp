#include "MurmurelleContext/OCRCaretLocator.h"

#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleContext/VisionOCR.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePlatform/TesseractTextRecognizer.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"
#include "MurmurelleSimulatedDesktop/SimulatedTextMetrics.h"
#include "MurmurelleSimulatedDesktop/TextFieldModel.h"
#include "MurmurelleTesting/FakeTextRecognizer.h"

#include "RecognizeNow.h"
#include "TextImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace murmurelle {
namespace {

const std::vector<std::string> kLanguages{"fr-FR", "en-US"};

class OCRCaretLocatorTest : public ::testing::Test {
protected:
    OCRCaretLocatorTest() {
        desktop.setScreenRecording(true);
        browser = desktop.launch("com.google.Chrome", "Navigateur");
        window = desktop.openWindow(browser, "Messages", kWindow);
    }

    std::optional<OCRCaretResult> locate(OCRCaretLocator& locator, Rect element, std::string text,
                                         std::int64_t caretIndex) {
        bool answered = false;
        std::optional<OCRCaretResult> result;
        locator.locate(element, "com.google.Chrome", std::move(text), caretIndex, main,
                       [&](std::optional<OCRCaretResult> r) {
                           result = r;
                           answered = true;
                       });
        EXPECT_TRUE(main.runUntil([&] { return answered; }));
        return result;
    }

    static constexpr Rect kWindow{100, 100, 900, 300};
    FakeClock clock;
    ManualExecutor main{clock};
    SimulatedDesktop desktop{main, clock};
    SerialQueue queue{"test.ocr-caret"};  // outlives the capturer and every recogniser of a test
    ScreenCapturer capturer{desktop.windowCapture()};
    ProcessId browser = 0;
    WindowId window = 0;
};

RecognizedLine oneCharacter(std::string text, Rect box) {
    return {box, {{std::move(text), 0.9f, {{0, 1, box}}}}};
}

TEST_F(OCRCaretLocatorTest, EachFailureGivesNothingWithItsEvent) {
    FakeTextRecognizer recognizer;
    OCRCaretLocator locator(capturer, recognizer, kLanguages, queue);
    const Rect field{200, 250, 400, 60};
    const struct {
        const char* name;
        Rect element;
        std::int64_t caretIndex;
        bool permission;
        std::optional<std::string> recognitionError;
        const char* event;  // nullptr: none
    } kCases[] = {
        {"an empty element", {200, 250, 0, 60}, 1, true, {}, nullptr},
        {"no caret", field, 0, true, {}, nullptr},
        {"1401 wide", {0, 100, 1401, 60}, 1, true, {}, "ocr_caret_element_too_large"},
        {"601 high", {200, 100, 400, 601}, 1, true, {}, "ocr_caret_element_too_large"},
        {"1400 × 600 is read", {100, 100, 1400, 600}, 1, true, {}, nullptr},
        {"no permission", field, 1, false, {}, nullptr},
        {"outside the window", {1100, 250, 400, 60}, 1, true, {}, "ocr_caret_crop_failed"},
        {"recognition fails", field, 1, true, "no model", "ocr_caret_recognise_failed"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        desktop.setScreenRecording(c.permission);
        recognizer.answer({{oneCharacter("x", {0.1, 0.1, 0.1, 0.5})}, c.recognitionError});
        EXPECT_FALSE(locate(locator, c.element, "Bonjour", c.caretIndex));
        EXPECT_EQ(log.entries().size(), c.event ? 1u : 0u);
        if (c.event) {
            EXPECT_TRUE(log.contains(c.event));
        }
    }
    EXPECT_EQ(recognizer.calls(), 2);  // only the 1400 × 600 element and the failing one were read

    LogCapture log;
    desktop.closeWindow(window);
    EXPECT_FALSE(locate(locator, field, "Bonjour", 1));
    EXPECT_TRUE(log.contains("ocr_caret_capture_failed"));

    // Read as seen, with a box for each character.
    EXPECT_FALSE(recognizer.lastRequest().usesLanguageCorrection);
    EXPECT_TRUE(recognizer.lastRequest().wantsCharacterBoxes);
    EXPECT_EQ(recognizer.lastRequest().languages, kLanguages);
}

// A field running past the window's right edge: only its left part is captured, and the boxes read
// there belong on that part, not stretched over the whole field.
TEST_F(OCRCaretLocatorTest, MapsTheBoxesOntoThePartOfTheFieldThatWasCaptured) {
    FakeTextRecognizer recognizer;
    OCRCaretLocator locator(capturer, recognizer, kLanguages, queue);
    const Rect field{800, 250, 400, 80};  // 200 points inside the window, 200 past it
    recognizer.answer({{oneCharacter("a", {0.5, 0.25, 0.25, 0.5})}, std::nullopt});
    const auto found = locate(locator, field, "a", 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->caretRect, (Rect{800 + 0.75 * 200, 250 + 0.25 * 80, 1, 40}));
}

TEST_F(OCRCaretLocatorTest, FindsTheCaretInARecognisedField) {
    const std::string text = "Préférez-vous le café à Noël ?";
    const std::int64_t caret = 21;  // after "café"
    ASSERT_EQ(text::graphemePrefix(text, caret), "Préférez-vous le café");
    SimulatedFieldSpec spec;
    spec.frame = {20, 150, 620, 60};
    spec.value = text;
    desktop.addField(window, spec);

    TesseractTextRecognizer recognizer;
    OCRCaretLocator locator(capturer, recognizer, kLanguages, queue);
    const Rect element{kWindow.x + spec.frame.x, kWindow.y + spec.frame.y, spec.frame.width, spec.frame.height};
    const auto captured = capturer.captureNow("com.google.Chrome", element);
    testing::writeImage(std::get<ScreenCapture>(captured).image, "ocr-caret-window.png");

    const auto found = locate(locator, element, text, caret);
    ASSERT_TRUE(found);
    const double advance = SimulatedTextMetrics::advance(spec.font);
    const double expectedX = element.x + TextFieldModel::insetX + caret * advance;
    EXPECT_NEAR(found->caretRect.maxX(), expectedX, advance / 2);
    EXPECT_GE(found->caretRect.minY(), element.y);
    EXPECT_LE(found->caretRect.maxY(),
              element.y + TextFieldModel::insetY + SimulatedTextMetrics::lineHeight(spec.font));
}

// What calibration measures of text drawn at 14, 18 and 24 points on a 96 dpi screen and read by the
// recogniser: the font size from the height of its lines (the ink of x-height letters would make it
// half as large), the step between them, and the caret after the twentieth character.
TEST(OCRCaretCalibration, MeasuresTheFontOfRecognisedTextAtEachSize) {
    const std::vector<std::string> texts{"Merci pour la journée, à jeudi !", "Oui, nous serons là vers midi."};
    const std::int64_t caret = 20;
    TesseractTextRecognizer recognizer;
    for (const double points : {14.0, 18.0, 24.0}) {
        SCOPED_TRACE(points);
        const int pixels = static_cast<int>(std::lround(points * 96 / 72));
        const int step = static_cast<int>(std::lround(pixels * 1.5));
        const auto drawn = testing::renderTextImage(40 * pixels, 3 * step,
                                                    {{texts[0], 10, step, pixels}, {texts[1], 10, 2 * step, pixels}});
        testing::writeImage(drawn.image, "ocr-calibration-" + std::to_string(int(points)) + ".png");
        const auto read = testing::recognizeNow(recognizer, drawn.image, {kLanguages, false, true, {}});
        ASSERT_FALSE(read.error) << *read.error;

        // The image is the field, one screen point a pixel.
        const auto chars =
            OCRCaretLocator::flatten(read.lines, Rect{0, 0, double(drawn.image.width), double(drawn.image.height)});
        const CalibratedMetrics metrics = OCRCaretLocator::inferMetrics(chars);
        EXPECT_NEAR(metrics.fontPointSize(), points, points * 0.15);
        EXPECT_NEAR(metrics.lineHeight(), step, 2);
        const auto found = OCRCaretLocator::match(texts[0] + "\n" + texts[1], caret, chars);
        ASSERT_TRUE(found);
        EXPECT_NEAR(found->caretRect.maxX(), drawn.lines[0].characters[caret - 1].maxX(), pixels * 0.3);
        EXPECT_NEAR(found->caretRect.height, drawn.lines[0].pixels.height, 2) << "the caret spans its line";
    }
}

// A recogniser that keeps its answer until the test lets it go, from a thread of its own, as
// Tesseract answers long after it was asked.
class HeldRecognizer final : public TextRecognizer {
public:
    void recognize(PixelImage, TextRecognitionRequest, Executor& replyTo, Completion done) override {
        std::lock_guard lock(mutex_);
        held_.emplace_back(&replyTo, std::move(done));
    }
    bool holds() {
        std::lock_guard lock(mutex_);
        return !held_.empty();
    }
    void answerFromAnotherThread(TextRecognitionResult result) {
        std::thread([this, result] {
            std::lock_guard lock(mutex_);
            for (auto& [replyTo, done] : held_)
                replyTo->post([result, done = std::move(done)]() mutable { done(result); });
            held_.clear();
        }).join();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<Executor*, Completion>> held_;
};

// The locator may go while its recognition runs: the answer that comes later finds its work gone and
// is dropped, without touching what went with it.
TEST_F(OCRCaretLocatorTest, AnAnswerAfterTheLocatorWentIsDropped) {
    HeldRecognizer recognizer;
    bool answered = false;
    {
        OCRCaretLocator locator(capturer, recognizer, kLanguages, queue);
        locator.locate({200, 250, 400, 60}, "com.google.Chrome", "a", 1, main,
                       [&](std::optional<OCRCaretResult>) { answered = true; });
        ASSERT_TRUE(main.runUntil([&] { return recognizer.holds(); }));
    }
    recognizer.answerFromAnotherThread({{oneCharacter("a", {0.1, 0.1, 0.1, 0.5})}, std::nullopt});
    queue.drain();
    main.runUntilIdle();
    EXPECT_FALSE(answered);
}

// French lines of a simulated window, read and clustered: the band nearest the field comes out.
TEST_F(OCRCaretLocatorTest, ReadsTheWindowsFrenchLinesAboveTheField) {
    desktop.setWindowLines(window, {"Ancien message sans intérêt", "écrit la semaine dernière", "", "", "",
                                    "Bonjour, la commande est arrivée à Noël", "Merci pour votre accueil, Hélène"});
    SimulatedFieldSpec spec;
    spec.frame = {20, 240, 620, 50};
    desktop.addField(window, spec);
    auto captured = std::get<ScreenCapture>(capturer.captureNow("com.google.Chrome", std::nullopt));
    testing::writeImage(captured.image, "ocr-window-lines.png");

    TesseractTextRecognizer recognizer;
    const FakeEnvironment noOverrides;
    VisionOCR ocr(recognizer, kLanguages, noOverrides);
    const Rect fieldNormalised{0, 0, 1, 60.0 / 300};
    std::optional<VisionOCRResult> result;
    ocr.extract(std::move(captured.image), fieldNormalised, std::nullopt, main, [&](VisionOCRResult r) { result = r; });
    ASSERT_TRUE(main.runUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->requestFailed);
    EXPECT_EQ(result->text, "Bonjour, la commande est arrivée à Noël Merci pour votre accueil, Hélène");
}

}  // namespace
}  // namespace murmurelle
