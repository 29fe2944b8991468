/*
 * Connects the screen context controls to two separate chains built over the desktop's parts.
 * Context requests go to enricher_, which works with the probe, clipboard, capturer and OCR on
 * queue_. Caret requests go to resolver_, whose locator has its own capturer, recogniser and
 * queue.
 */
#include "Murmurelle/EnricherScreenContext.h"

namespace murmurelle {

// Members are built in the order the header declares them, not the order written here. Each one
// handed to another must stay declared above it, as queue_ is above probe_ and ocr_ above
// enricher_.
EnricherScreenContext::EnricherScreenContext(DesktopParts& desktop, const Folders& folders, Executor& main,
                                             const Clock& clock, const Environment& environment)
    : main_(main),
      probe_(desktop.workspace(), desktop.windowList(), desktop.accessibility(), queue_),
      clipboard_(desktop.pasteboard(), ClipboardReader::mergedBlocklist(folders)),
      capturer_(desktop.windowCapture()),
      ocr_(recognizer_, {"fr-FR", "en-US"}, environment),
      enricher_(probe_, clipboard_, capturer_, ocr_, false, queue_, clock, ContextTraces(environment, clock)),
      caretCapturer_(desktop.windowCapture()),
      locator_(caretCapturer_, caretRecognizer_, {"fr-FR", "en-US"}, caretQueue_),
      estimator_(desktop.textMeasurement()),
      resolver_(locator_, estimator_, main, clock) {}

EnricherScreenContext::~EnricherScreenContext() {
    queue_.stopAndJoin();
    caretQueue_.stopAndJoin();
}

void EnricherScreenContext::setCaptureEnabled(bool enabled, UniqueFunction<void()> done) {
    enricher_.setCaptureEnabled(enabled);
    // Posted even when already on the main thread, so done never runs inside this call.
    if (done) main_.post(std::move(done));
}

void EnricherScreenContext::setOCRLanguages(std::vector<std::string> languages) {
    enricher_.setOCRLanguages(std::move(languages));
}

bool EnricherScreenContext::hasCapturePermission() {
    return capturer_.hasPermission();
}

void EnricherScreenContext::forcePermissionPrompt(UniqueFunction<void()> done) {
    // An empty callback becomes one that does nothing, so the capturer is given one it can call.
    capturer_.forcePermissionPrompt(main_, done ? std::move(done) : UniqueFunction<void()>([] {}));
}

void EnricherScreenContext::isCapturing(UniqueFunction<void(bool)> done) {
    // The state is read now, not when the posted task runs, so a change in between is not
    // reported. Unlike above, done must not be empty.
    main_.post([done = std::move(done), capturing = enricher_.isCapturing()]() mutable { done(capturing); });
}

void EnricherScreenContext::invalidate() {
    enricher_.invalidate();
}

void EnricherScreenContext::noteFrontmost(const std::string& bundleID) {
    enricher_.noteFrontmost(bundleID);
}

void EnricherScreenContext::snapshot(std::optional<Rect> focusedFieldRect, ContextDone done) {
    enricher_.snapshot(focusedFieldRect, main_, [done = std::move(done)](EnrichedContext context) mutable {
        done(context.prefix(), context.visible);
    });
}

std::optional<Rect> EnricherScreenContext::resolveCaret(const AXSnapshot& snapshot, UniqueFunction<void()> onRefined) {
    return resolver_.resolve(snapshot, std::move(onRefined));
}

std::optional<CalibratedMetrics> EnricherScreenContext::calibration(const std::string& bundleID) {
    return resolver_.calibration(bundleID);
}

}  // namespace murmurelle
