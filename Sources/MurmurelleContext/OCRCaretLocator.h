#pragma once

#include "MurmurelleBase/SequenceBound.h"
#include "MurmurelleContext/OCRCaretLocating.h"
#include "MurmurelleContext/ScreenCapturer.h"
#include "MurmurellePlatform/TextRecognizer.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// Finds a field's caret by recognition: captures the application's window, crops the field out of it,
// reads the field's characters with a box for each, and walks the field's text up to the caret along
// them. Characters are read as seen (no language correction), so that they can be compared with the
// text one by one. Holds no state beyond what it is given: every call stands alone, and calls run one
// at a time on the locator's queue while the capture and the recognition run on theirs, answering there.
//
// The locator's work lives on its queue and dies there, after the locator: a capture or a recognition
// that answers later finds it gone and drops the attempt, whose `done` then never runs.
class OCRCaretLocator final : public OCRCaretLocating {
public:
    static constexpr double maxElementWidth = 1400;
    static constexpr double maxElementHeight = 600;
    static constexpr double minCropPixels = 4;  // a crop must be larger than this each way
    static constexpr int lookAhead = 3;
    static constexpr double heightPerPoint = 1.4;  // character box height per font point
    static constexpr double calibratedPadding = 4;

    struct OCRChar {
        std::string character;  // one grapheme cluster
        Rect rect;              // screen points
        int lineIndex = 0;      // from 0, in reading order

        bool operator==(const OCRChar&) const = default;
    };

    // `queue` is where the locator works and where the capturer and the recogniser answer it: it must
    // outlive both, since they may answer after the locator is gone.
    OCRCaretLocator(ScreenCapturer& capturer, TextRecognizer& recognizer, std::vector<std::string> languages,
                    Executor& queue);
    ~OCRCaretLocator() override;

    void locate(Rect elementRect, std::string bundleID, std::string text, std::int64_t caretIndex, Executor& replyTo,
                Completion done) override;

    // --- The steps, without side effects
    // Where the element lies in the captured image, in its pixels: scaled by the image's pixels per
    // window point, cut at the image's edges, widened to whole pixels. Nothing when it is not larger
    // than 4 pixels each way.
    static std::optional<Rect> cropRect(const Rect& element, const Rect& windowFrame, int imageWidth, int imageHeight);
    // That pixel rectangle back in screen points: the part of the screen the crop really shows.
    static Rect screenRectOfCrop(const Rect& crop, const Rect& windowFrame, int imageWidth);
    static PixelImage crop(const PixelImage& image, const Rect& pixels);

    // The lines in reading order, their characters mapped from the recogniser's normalised space onto
    // `target`; characters without a box are left out.
    static std::vector<OCRChar> flatten(std::vector<RecognizedLine> lines, const Rect& target);
    // The caret after the last character of the text's first `caretIndex` characters that could be
    // aligned with the recognised ones.
    static std::optional<OCRCaretResult> match(std::string_view text, std::int64_t caretIndex,
                                               const std::vector<OCRChar>& chars);
    // Equal, equal once lowercased or stripped of accents, or a pair recognition confuses (0 and O,
    // 1 and l, | and I...).
    static bool charsRoughlyEqual(std::string_view a, std::string_view b);
    static CalibratedMetrics inferMetrics(const std::vector<OCRChar>& chars);

private:
    struct Attempt;
    class Worker;

    SequenceBound<Worker> worker_;
};

}  // namespace murmurelle
