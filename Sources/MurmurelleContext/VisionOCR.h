#pragma once

#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleContext/OCRObservation.h"
#include "MurmurellePlatform/TextRecognizer.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

struct VisionOCRError {
    std::string platformError;  // the recogniser's own words, for the developer

    bool operator==(const VisionOCRError&) const = default;
};

// The text of a window image nearest the reply field, or why there is none. An image without text
// is not a failure: it gives the empty string.
struct VisionOCRResult {
    std::string text;
    std::optional<VisionOCRError> requestFailed;
};

// Turns a captured window into a short piece of text: the lines in the region asked for, the band
// of them nearest the field, top to bottom, at most 500 characters.
//
// Recognition is the accurate kind with language correction on (prose, read against the
// languages' word lists). It reads the whole image and keeps the lines by their midpoints: reading
// only the region would cut the lines that straddle its edge, and the field to leave out is a hole
// in the region that no recogniser region can express.
//
// Recognitions run one at a time on the recogniser's queue; the lines are then chosen on the
// caller's executor, where the completion runs.
class VisionOCR {
public:
    static constexpr std::size_t maxChars = 500;

    VisionOCR(TextRecognizer& recognizer, std::vector<std::string> languages, const Environment& environment);

    // A new list applies to the next extraction; an empty one means French.
    void setLanguages(std::vector<std::string> languages);
    std::vector<std::string> languages() const;

    using Completion = UniqueFunction<void(VisionOCRResult)>;
    // Both rectangles in the recogniser's normalised space; a line is kept when its box's midpoint
    // lies inside `include` (when given) and outside `exclude` (when given).
    void extract(PixelImage image, std::optional<Rect> excludeNormalised, std::optional<Rect> includeNormalised,
                 Executor& replyTo, Completion done);

    // The steps after recognition, on the recogniser's lines.
    std::string textOf(const std::vector<RecognizedLine>& lines, const std::optional<Rect>& excludeNormalised,
                       const std::optional<Rect>& includeNormalised) const;

private:
    TextRecognizer& recognizer_;
    const Environment& environment_;
    mutable std::mutex mutex_;
    std::vector<std::string> languages_;
};

}  // namespace murmurelle
