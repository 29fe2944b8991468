#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurellePlatform/PixelImage.h"
#include "MurmurellePlatform/WindowCapture.h"

#include <optional>
#include <string>
#include <variant>

namespace murmurelle {

// One captured window: its own content, BGRA, at most `ScreenCapturer::maxWidth` pixels wide, and its
// frame in screen points (top-left origin) as the window list gave it.
struct ScreenCapture {
    PixelImage image;
    Rect windowFrame;
};

struct ScreenCaptureError {
    enum class Kind { captureFailed, permissionDenied, noFrontmostWindow };
    Kind kind = Kind::captureFailed;
    std::string platformError;  // the window system's words, for captureFailed

    bool operator==(const ScreenCaptureError&) const = default;
};

using ScreenCaptureOutcome = std::variant<ScreenCapture, ScreenCaptureError>;

// Captures one application's window, and answers whether screen recording is allowed. Stateless: the
// permission is read at every call. Captures run one at a time on the capturer's own queue; the
// context enricher and the caret locator each own one, so they never wait for each other.
class ScreenCapturer {
public:
    static constexpr int maxWidth = 1280;

    explicit ScreenCapturer(WindowCapture& capture);

    // Never prompts; any thread.
    bool hasPermission() const;
    bool requestPermission();
    // Asks for the permission, then lists the windows once, so that the system shows its prompt;
    // every answer is dropped. `done` runs on `replyTo`. A capture under way does not hold it up.
    void forcePermissionPrompt(Executor& replyTo, UniqueFunction<void()> done);

    using Completion = UniqueFunction<void(ScreenCaptureOutcome)>;
    // A window of the application with that identifier: among its on-screen windows, the largest of
    // those whose frame holds `fieldRect` (the field the caller works on, screen points), else the
    // largest of all; the first listed wins a tie. `done` runs on `replyTo`.
    void capture(std::string bundleID, std::optional<Rect> fieldRect, Executor& replyTo, Completion done);

    // The capture itself, on the calling thread.
    ScreenCaptureOutcome captureNow(const std::string& bundleID, const std::optional<Rect>& fieldRect);

    // The pixel size a window of `frame` is captured at: as many pixels as points, up to maxWidth,
    // keeping the aspect ratio, at least one pixel high.
    static std::pair<int, int> imageSize(const Rect& frame);

private:
    WindowCapture& capture_;
    // Apart from the captures: the user who asked for the prompt waits for nothing else.
    SerialQueue promptQueue_;
    SerialQueue queue_;
};

}  // namespace murmurelle
