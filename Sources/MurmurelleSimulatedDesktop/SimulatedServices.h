/*
 * Declares the objects through which callers reach the simulated desktop: one for accessibility,
 * one for the keyboard and one for the workspace. Each takes shared ownership of a state object
 * and keeps no other data. Services built on the same state therefore see each other's effects,
 * and the state lives at least as long as the last of them.
 */
#pragma once

// The platform services of the simulated desktop, each a thin face over the shared state. Not for use
// outside this folder.

#include "MurmurelleSimulatedDesktop/SimulatedDesktopState.h"

namespace murmurelle {

// Elements are passed as handles made of a kind and an id rather than as pointers, so a handle can
// outlast the window or field it names.
class SimulatedAccessibility final : public AccessibilityBackend {
public:
    explicit SimulatedAccessibility(std::shared_ptr<SimulatedDesktop::State> state) : state_(std::move(state)) {}

    AXElement systemWide() override;
    AXElement application(ProcessId pid) override;
    AXPidResult pid(const AXElement& element) override;
    AXResult copyAttribute(const AXElement& element, std::string_view attribute) override;
    AXResult copyParameterizedAttribute(const AXElement& element, std::string_view attribute,
                                        const AXValue& parameter) override;
    AXError setAttribute(const AXElement& element, std::string_view attribute, const AXValue& value) override;
    AXError replaceText(const AXElement& element, AXRange range, const std::u16string& text) override;
    AXObserverResult createObserver(ProcessId pid, AXObserverCallback callback) override;
    void setMessagingTimeout(std::chrono::milliseconds limit) override;
    std::chrono::milliseconds messagingTimeout() const override;
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt(bool prompt) override;

private:
    // Counts the access, checks trust, then waits as the host does: the error when the call fails
    // before the model is asked (untrusted, hung past the limit, a scripted failure).
    std::optional<AXError> enter(const AXElement& element, std::string_view attribute);

    std::shared_ptr<SimulatedDesktop::State> state_;
};

// One object fills all three roles, so an event sent with post reaches the taps from createTap and
// the observers from observeKeyDowns through the same state.
class SimulatedKeyboard final : public SyntheticKeyboard, public KeyTapProvider, public GlobalKeyMonitor {
public:
    explicit SimulatedKeyboard(std::shared_ptr<SimulatedDesktop::State> state) : state_(std::move(state)) {}

    std::optional<SyntheticKeyEvent> makeKeyEvent(KeyEventSource source, std::int64_t keyCode, bool keyDown) override;
    void post(const SyntheticKeyEvent& event) override;
    // Null when taps are refused or the callback is empty. Otherwise the caller owns the tap, and
    // destroying it ends the interception.
    std::unique_ptr<KeyTap> createTap(std::string threadName, KeyTapCallback callback) override;
    // The observer runs later, on the main executor, and not at all if its subscription has ended
    // by then.
    Subscription observeKeyDowns(std::function<void(const KeyEvent&)> observer) override;

private:
    std::shared_ptr<SimulatedDesktop::State> state_;
};

// Roles that overlap share their data: preflightAccess and screenRecording read the same flag,
// which requestAccess can turn on.
class SimulatedWorkspace final : public Workspace,
                                 public WindowList,
                                 public Screens,
                                 public WindowCapture,
                                 public Pasteboard,
                                 public Permissions,
                                 public DesktopSettings {
public:
    explicit SimulatedWorkspace(std::shared_ptr<SimulatedDesktop::State> state) : state_(std::move(state)) {}

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> runningApplication(ProcessId pid) override;
    std::vector<RunningApplication> runningApplications() override;
    ProcessId ownPid() override;
    Subscription observeLaunches(std::function<void(const RunningApplication&)> observer) override;
    Subscription observeTerminations(std::function<void(const RunningApplication&)> observer) override;

    // Nothing means the listing failed, which differs from an empty list, where no window is
    // visible.
    std::optional<std::vector<WindowInfo>> onScreenWindows() override;

    std::vector<Screen> screens() override;
    std::optional<Screen> mainScreen() override;

    bool preflightAccess() override;
    bool requestAccess() override;
    std::variant<std::vector<ShareableWindow>, CaptureError> shareableWindows() override;
    std::variant<PixelImage, CaptureError> captureWindow(WindowId window, int widthPixels, int heightPixels) override;

    std::int64_t changeCount() override;
    std::optional<std::string> plainText() override;

    PermissionState inputMonitoring() override;
    bool screenRecording() override;

    bool openPane(SettingsPane pane) override;
    bool revealFile(const std::filesystem::path& file) override;

private:
    std::shared_ptr<SimulatedDesktop::State> state_;
};

}  // namespace murmurelle
