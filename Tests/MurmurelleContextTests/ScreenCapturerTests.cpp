/*
 * Runs ScreenCapturer against a simulated desktop to check which window it picks, what image size
 * it asks for and how it reports failure. A test opens windows, calls capture, then turns the
 * manual executor until the reply arrives as either a ScreenCapture or a ScreenCaptureError. The
 * last test puts a blocking wrapper between capturer and desktop, so that a capture stays
 * unfinished while a permission prompt is requested.
 */
#include "MurmurelleContext/ScreenCapturer.h"

#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace murmurelle {
namespace {

class ScreenCapturerTest : public ::testing::Test {
protected:
    ScreenCapturerTest() {
        desktop.setScreenRecording(true);
        browser = desktop.launch("com.google.Chrome", "Navigateur");
    }

    // Makes the asynchronous call look synchronous: the reply is delivered while runUntil turns
    // the executor. Without a reply the expectation fails and a default error is returned, so
    // callers still have an outcome to inspect.
    ScreenCaptureOutcome capture(const std::string& bundleID, std::optional<Rect> field = std::nullopt) {
        std::optional<ScreenCaptureOutcome> outcome;
        capturer.capture(bundleID, field, main, [&](ScreenCaptureOutcome o) { outcome = std::move(o); });
        EXPECT_TRUE(main.runUntil([&] { return outcome.has_value(); }));
        return outcome ? std::move(*outcome) : ScreenCaptureError{};
    }
    Rect capturedFrame(const std::string& bundleID, std::optional<Rect> field = std::nullopt) {
        auto outcome = capture(bundleID, field);
        const auto* captured = std::get_if<ScreenCapture>(&outcome);
        EXPECT_TRUE(captured);
        return captured ? captured->windowFrame : Rect{};
    }

    // The order matters: each of the next three members is built from those above it, and
    // destruction runs in reverse, so the capturer goes before the desktop it captures from.
    FakeClock clock;
    ManualExecutor main{clock};
    SimulatedDesktop desktop{main, clock};
    ScreenCapturer capturer{desktop.windowCapture()};
    ProcessId browser = 0;
};

TEST_F(ScreenCapturerTest, FailsWithoutPermissionOrWindow) {
    using Kind = ScreenCaptureError::Kind;
    EXPECT_EQ(std::get<ScreenCaptureError>(capture("com.google.Chrome")).kind, Kind::noFrontmostWindow);
    const WindowId window = desktop.openWindow(browser, "Messages");
    // A hidden window counts as none. It is shown again below so that the next failure can come
    // from the bundle identifier alone.
    desktop.setWindowVisible(window, false);
    EXPECT_EQ(std::get<ScreenCaptureError>(capture("com.google.Chrome")).kind, Kind::noFrontmostWindow);
    desktop.setWindowVisible(window, true);
    // The bundle identifier must match exactly.
    EXPECT_EQ(std::get<ScreenCaptureError>(capture("com.google")).kind, Kind::noFrontmostWindow);

    desktop.setScreenRecording(false);
    EXPECT_FALSE(capturer.hasPermission());
    EXPECT_EQ(std::get<ScreenCaptureError>(capture("com.google.Chrome")).kind, Kind::permissionDenied);
    EXPECT_EQ(desktop.screenRecordingRequests(), 0);  // the check never prompts

    bool prompted = false;
    desktop.setGrantScreenRecordingOnRequest(true);
    capturer.forcePermissionPrompt(main, [&] { prompted = true; });
    EXPECT_TRUE(main.runUntil([&] { return prompted; }));
    EXPECT_EQ(desktop.screenRecordingRequests(), 1);
    EXPECT_TRUE(capturer.hasPermission());
}

TEST_F(ScreenCapturerTest, ChoosesTheFieldsWindowElseTheLargest) {
    // This local hides the executor of the same name, which capturedFrame still uses. The first
    // field below spans x 20 to 620 and y 400 to 520, wholly inside this window; the second runs
    // on to x 1300, past its right edge at 800.
    const Rect main{0, 0, 800, 600};
    const Rect palette{900, 0, 1000, 700};  // larger, and in front
    desktop.openWindow(browser, "Messages", main);
    desktop.openWindow(browser, "Palette", palette);
    // Larger than both browser windows, yet never chosen, because it belongs to another
    // application.
    desktop.openWindow(desktop.launch("org.example.Other", "Autre"), "Plus grand", {0, 0, 1900, 1000});

    EXPECT_EQ(capturedFrame("com.google.Chrome"), palette);
    // The field lies in the smaller window: that one holds the text around it.
    EXPECT_EQ(capturedFrame("com.google.Chrome", Rect{20, 400, 600, 120}), main);
    // A field in no window of the application (partly outside it, say) leaves the largest.
    EXPECT_EQ(capturedFrame("com.google.Chrome", Rect{700, 400, 600, 120}), palette);

    // Equal areas: the first listed, the frontmost, wins.
    const Rect twin{100, 50, 1000, 700};
    // Same 1000 by 700 size as the palette but opened later, so it is in front; its different
    // origin shows which of the two was returned.
    desktop.openWindow(browser, "Jumeau", twin);
    EXPECT_EQ(capturedFrame("com.google.Chrome"), twin);
}

TEST_F(ScreenCapturerTest, CapturesAtOnePixelAPointUpTo1280Wide) {
    // Widths above 1280 are scaled down with their height, and fractions are cut off: 1600 by 1000
    // shrinks by 0.8 to 1280 by 800, while 1281 by 500 gives a height of 499.6, hence 499. Smaller
    // windows are not enlarged.
    const struct {
        Rect frame;
        int width, height;
    } kCases[] = {
        {{0, 0, 1600, 1000}, 1280, 800}, {{0, 0, 900, 600}, 900, 600}, {{0, 0, 1280, 500}, 1280, 500},
        {{0, 0, 1281, 500}, 1280, 499},  {{0, 0, 0.5, 300}, 0, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.frame.width);
        EXPECT_EQ(ScreenCapturer::imageSize(c.frame), std::make_pair(c.width, c.height));
    }
    desktop.openWindow(browser, "Messages", {50, 40, 1600, 1000}, {"Bonjour"});
    auto outcome = capture("com.google.Chrome");
    const auto& captured = std::get<ScreenCapture>(outcome);
    EXPECT_EQ(captured.windowFrame, (Rect{50, 40, 1600, 1000}));
    EXPECT_EQ(captured.image.width, 1280);
    EXPECT_EQ(captured.image.height, 800);
    EXPECT_FALSE(captured.image.isEmpty());
}

// The desktop's window images, each held back until the test lets it go.
class HeldCapture final : public WindowCapture {
public:
    explicit HeldCapture(WindowCapture& desktop) : desktop_(desktop) {}

    bool preflightAccess() override { return desktop_.preflightAccess(); }
    bool requestAccess() override { return desktop_.requestAccess(); }
    std::variant<std::vector<ShareableWindow>, CaptureError> shareableWindows() override {
        return desktop_.shareableWindows();
    }
    // Blocks the calling thread until release, so it must not run on the test's thread. The flag
    // stays set after release, so later captures pass straight through. The inner scope drops the
    // lock before the real capture.
    std::variant<PixelImage, CaptureError> captureWindow(WindowId window, int width, int height) override {
        {
            std::unique_lock lock(mutex_);
            started_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        }
        return desktop_.captureWindow(window, width, height);
    }

    bool waitUntilStarted() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return started_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    WindowCapture& desktop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool released_ = false;
};

TEST_F(ScreenCapturerTest, ThePermissionPromptDoesNotWaitForACaptureUnderWay) {
    desktop.openWindow(browser, "Messages");
    HeldCapture held(desktop.windowCapture());
    ScreenCapturer slow(held);
    // Declared after the capturer, so released before its queue is joined.
    struct ReleaseAtEnd {
        // Covers the early return of the ASSERT below: without a release, the capturer's
        // destructor would wait for a capture that never ends.
        HeldCapture& held;
        ~ReleaseAtEnd() { held.release(); }
    } releaseAtEnd{held};

    std::optional<ScreenCaptureOutcome> outcome;
    slow.capture("com.google.Chrome", std::nullopt, main, [&](ScreenCaptureOutcome o) { outcome = std::move(o); });
    // The prompt must be requested once the capture is really blocked; otherwise it could simply
    // finish first and prove nothing.
    ASSERT_TRUE(held.waitUntilStarted());
    bool prompted = false;
    slow.forcePermissionPrompt(main, [&] { prompted = true; });
    EXPECT_TRUE(main.runUntil([&] { return prompted; }));
    EXPECT_FALSE(outcome) << "the capture is still held";

    held.release();
    EXPECT_TRUE(main.runUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(std::holds_alternative<ScreenCapture>(*outcome));
}

}  // namespace
}  // namespace murmurelle
