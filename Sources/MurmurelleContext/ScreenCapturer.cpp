/*
 * Chooses one window of an application and has the platform capture it at a bounded size.
 * capture() moves the work to a serial queue and sends the outcome to the caller's executor, while
 * captureNow() does the steps in turn: permission, window list, choice, size, image. The first
 * step that fails ends the run with its own error kind. Permission prompts go through a second
 * queue, so they do not line up behind captures.
 */
#include "MurmurelleContext/ScreenCapturer.h"

#include "MurmurelleBase/PostAndReply.h"

#include <algorithm>
#include <cmath>

namespace murmurelle {
namespace {

bool isFinite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

double area(const Rect& r) {
    return r.width * r.height;
}

}  // namespace

ScreenCapturer::ScreenCapturer(WindowCapture& capture)
    : capture_(capture), promptQueue_("murmurelle.context.capture-prompt"), queue_("murmurelle.context.capture") {}

bool ScreenCapturer::hasPermission() const {
    return capture_.preflightAccess();
}

bool ScreenCapturer::requestPermission() {
    return capture_.requestAccess();
}

void ScreenCapturer::forcePermissionPrompt(Executor& replyTo, UniqueFunction<void()> done) {
    postAndReply(
        promptQueue_, replyTo,
        [this] {
            // The listing runs whatever the request answers, as both calls are made only for their
            // effect on the system.
            capture_.requestAccess();
            (void)capture_.shareableWindows();
        },
        std::move(done));
}

void ScreenCapturer::capture(std::string bundleID, std::optional<Rect> fieldRect, Executor& replyTo, Completion done) {
    postAndReply(
        queue_, replyTo, [this, bundleID = std::move(bundleID), fieldRect] { return captureNow(bundleID, fieldRect); },
        std::move(done));
}

std::pair<int, int> ScreenCapturer::imageSize(const Rect& frame) {
    // A 2560 by 1440 frame gives 1280 by 720, and 800.6 by 600 gives 800 by 599, as both sides
    // round down. The divisor is at least 1, so a frame of zero width does not divide by zero.
    const int width = int(std::min(double(maxWidth), std::trunc(frame.width)));
    const int height = std::max(int(std::trunc(frame.height / std::max(frame.width, 1.0) * width)), 1);
    return {width, height};
}

ScreenCaptureOutcome ScreenCapturer::captureNow(const std::string& bundleID, const std::optional<Rect>& fieldRect) {
    using Kind = ScreenCaptureError::Kind;
    if (!hasPermission()) return ScreenCaptureError{Kind::permissionDenied, {}};
    auto listed = capture_.shareableWindows();
    if (const auto* error = std::get_if<CaptureError>(&listed))
        return ScreenCaptureError{Kind::captureFailed, error->reason};

    // With two windows of one application (a browser with a second window, a detached panel), the
    // field's own window is the one whose text matters, however large the other is.
    const ShareableWindow* largest = nullptr;
    const ShareableWindow* largestHoldingField = nullptr;
    // The two candidates point into the vector held by `listed`, which must stay alive and
    // unchanged until the frame has been copied into the result.
    for (const auto& window : std::get<std::vector<ShareableWindow>>(listed)) {
        if (window.ownerBundleIdentifier != bundleID) continue;
        if (!largest || area(window.frame) > area(largest->frame)) largest = &window;
        if (fieldRect && window.frame.contains(*fieldRect) &&
            (!largestHoldingField || area(window.frame) > area(largestHoldingField->frame)))
            largestHoldingField = &window;
    }
    const ShareableWindow* chosen = largestHoldingField ? largestHoldingField : largest;
    if (!chosen) return ScreenCaptureError{Kind::noFrontmostWindow, {}};
    // This has to come before imageSize: converting a NaN or infinite height to int is undefined
    // behaviour.
    if (!isFinite(chosen->frame)) return ScreenCaptureError{Kind::captureFailed, "window frame is not finite"};

    const auto [width, height] = imageSize(chosen->frame);
    auto image = capture_.captureWindow(chosen->id, width, height);
    if (const auto* error = std::get_if<CaptureError>(&image))
        return ScreenCaptureError{Kind::captureFailed, error->reason};
    return ScreenCapture{std::move(std::get<PixelImage>(image)), chosen->frame};
}

}  // namespace murmurelle
