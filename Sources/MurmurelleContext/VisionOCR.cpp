/*
 * Runs text recognition on an image and boils the lines down to a short string. extract() sends
 * the request with a snapshot of the language list; the reply either becomes an error with empty
 * text or goes through textOf(), which filters by region, picks a cluster and caps the length. The
 * mutex guards only the language list, so it is not held during recognition.
 */
#include "MurmurelleContext/VisionOCR.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleContext/OCRClustering.h"

#include <utility>

namespace murmurelle {

VisionOCR::VisionOCR(TextRecognizer& recognizer, std::vector<std::string> languages, const Environment& environment)
    : recognizer_(recognizer), environment_(environment), languages_(std::move(languages)) {}

void VisionOCR::setLanguages(std::vector<std::string> languages) {
    if (languages.empty()) languages = {"fr-FR"};
    std::lock_guard lock(mutex_);
    languages_ = std::move(languages);
}

std::vector<std::string> VisionOCR::languages() const {
    std::lock_guard lock(mutex_);
    return languages_;
}

void VisionOCR::extract(PixelImage image, std::optional<Rect> excludeNormalised, std::optional<Rect> includeNormalised,
                        Executor& replyTo, Completion done) {
    TextRecognitionRequest request;
    request.languages = languages();
    request.usesLanguageCorrection = true;
    // The callback calls textOf() through `this`, so this object has to outlive a recognition
    // under way.
    recognizer_.recognize(
        std::move(image), std::move(request), replyTo,
        [this, excludeNormalised, includeNormalised, done = std::move(done)](TextRecognitionResult result) mutable {
            if (result.error) {
                done({{}, VisionOCRError{*result.error}});
                return;
            }
            done({textOf(result.lines, excludeNormalised, includeNormalised), std::nullopt});
        });
}

std::string VisionOCR::textOf(const std::vector<RecognizedLine>& lines, const std::optional<Rect>& excludeNormalised,
                              const std::optional<Rect>& includeNormalised) const {
    std::vector<OCRObservation> kept;
    for (const auto& line : lines) {
        const Point mid{line.boundingBox.midX(), line.boundingBox.midY()};
        // A line from 0.19 to 0.23 has its midpoint at 0.21, so a region starting at 0.20 keeps it
        // whole although it straddles the edge.
        if (includeNormalised && !includeNormalised->contains(mid)) continue;
        if (excludeNormalised && excludeNormalised->contains(mid)) continue;
        const RecognizedCandidate* best = line.best();
        if (!best) continue;
        kept.push_back({best->text, line.boundingBox, best->confidence});
    }
    // Any non-empty value turns clustering off, even "0"; unset and empty both leave it on.
    const auto flat = environment_.get("MURMURELLE_OCR_NO_CLUSTERING");
    std::string text =
        flat && !flat->empty() ? OCRClustering::flatJoin(kept) : OCRClustering::selectBottomCluster(kept);
    // Counting graphemes keeps the cut from splitting an accented letter or an emoji. The ellipsis
    // comes on top of the 500.
    if (text::graphemeCount(text) > maxChars) text = std::string(text::graphemePrefix(text, maxChars)) + "…";
    return text;
}

}  // namespace murmurelle
