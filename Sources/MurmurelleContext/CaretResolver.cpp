#include "MurmurelleContext/CaretResolver.h"

#include "MurmurelleLog/Log.h"

#include <cmath>
#include <map>

namespace murmurelle {
namespace {

std::atomic<bool> ocrEnabled{true};

}  // namespace

const std::set<std::string>& CaretResolver::ocrRequiredBundles() {
    static const std::set<std::string> bundles{
        "com.brave.Browser",
        "com.google.Chrome",
        "com.microsoft.edgemac",
        // The same browsers on a Linux desktop, by desktop-entry id and by the class of their windows.
        "google-chrome",
        "Google-chrome",
        "chromium",
        "Chromium",
        "org.chromium.Chromium",
        "chromium-browser",
        "Chromium-browser",
        "brave-browser",
        "Brave-browser",
        "microsoft-edge",
        "Microsoft-edge",
        "com.microsoft.Edge",
        "vivaldi-stable",
        "Vivaldi-stable",
    };
    return bundles;
}

void CaretResolver::setOCREnabled(bool enabled) {
    ocrEnabled = enabled;
}
bool CaretResolver::isOCREnabled() {
    return ocrEnabled;
}

CaretResolver::CaretResolver(OCRCaretLocating& locator, const CaretEstimator& estimator, Executor& main,
                             const Clock& clock)
    : locator_(locator), estimator_(estimator), main_(main), clock_(clock) {}

CaretResolver::~CaretResolver() = default;

std::optional<Rect> CaretResolver::resolve(const AXSnapshot& snapshot, UniqueFunction<void()> onRefined) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (snapshot.caretRect) return snapshot.caretRect;
    if (!snapshot.text || !snapshot.caretIndex || !snapshot.elementRect || !snapshot.bundleID) return std::nullopt;
    const std::string& bundleID = *snapshot.bundleID;
    // The snapshot counts UTF-16 units; the estimator and the locator count what the user sees. A
    // caret beyond the text keeps its raw index, which neither can place.
    const std::int64_t caretIndex =
        snapshot.caretGraphemeIndex() ? std::int64_t(*snapshot.caretGraphemeIndex()) : *snapshot.caretIndex;

    std::optional<CalibratedMetrics> metrics = calibration(bundleID);
    const auto estimate =
        estimator_.estimateRect(*snapshot.elementRect, *snapshot.text, caretIndex, snapshot.caretFont, metrics);

    if (isOCREnabled() && ocrRequiredBundles().contains(bundleID) &&
        shouldFireOCR(bundleID, *snapshot.elementRect, clock_.monotonicNow()))
        startRefinement(bundleID, *snapshot.elementRect, *snapshot.text, caretIndex, std::move(onRefined));
    return estimate;
}

std::optional<CalibratedMetrics> CaretResolver::calibration(const std::string& bundleID) const {
    MURMURELLE_CHECK_THREAD(thread_);
    const auto found = calibrations_.find(bundleID);
    if (found == calibrations_.end()) return std::nullopt;
    return found->second.metrics;
}

bool CaretResolver::isRefining(const std::string& bundleID) const {
    MURMURELLE_CHECK_THREAD(thread_);
    return pendingOCRBundles_.contains(bundleID);
}

bool CaretResolver::shouldFireOCR(const std::string& bundleID, const Rect& elementRect, MonotonicTime now) const {
    if (pendingOCRBundles_.contains(bundleID)) return false;
    const auto found = calibrations_.find(bundleID);
    // Never calibrated: try again as soon as the last attempt has ended.
    if (found == calibrations_.end()) return true;
    const Rect& observed = found->second.observedElementRect;
    if (std::abs(observed.minX() - elementRect.minX()) > calibrationShiftThreshold) return true;
    if (std::abs(observed.minY() - elementRect.minY()) > calibrationShiftThreshold) return true;
    return now - lastOCRTimestamps_.at(bundleID) > ocrCooldown;
}

void CaretResolver::startRefinement(const std::string& bundleID, const Rect& elementRect, const std::string& text,
                                    std::int64_t caretIndex, UniqueFunction<void()> onRefined) {
    pendingOCRBundles_.insert(bundleID);
    lastOCRTimestamps_[bundleID] = clock_.monotonicNow();
    locator_.locate(elementRect, bundleID, text, caretIndex, main_,
                    [self = weak_.weakPtr(), bundleID, elementRect,
                     onRefined = std::move(onRefined)](std::optional<OCRCaretResult> result) mutable {
                        if (!self) return;
                        self->pendingOCRBundles_.erase(bundleID);
                        if (!result) return;
                        const Rect grown{elementRect.x - ocrInBoundsSlack, elementRect.y - ocrInBoundsSlack,
                                         elementRect.width + 2 * ocrInBoundsSlack,
                                         elementRect.height + 2 * ocrInBoundsSlack};
                        if (!grown.contains(Point{result->caretRect.midX(), result->caretRect.midY()})) {
                            Log::warn(LogModule::context, "ocr_caret_outside_field");
                            return;
                        }
                        self->calibrations_.insert_or_assign(
                            bundleID, Calibration{result->calibratedMetrics, elementRect, self->clock_.monotonicNow()});
                        if (onRefined) onRefined();
                    });
}

}  // namespace murmurelle
