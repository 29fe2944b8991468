/*
 * Exercises the desktop services around the text field: window order, running applications, the
 * pasteboard, screens and permissions. Each test changes the simulated desktop through its own
 * calls and reads the result back through the interface for that service. The fixture starts with
 * a notes application that has one window and one field, and the expected lists and counts include
 * it. Application events are queued and arrive once the main loop runs, while the other changes
 * are read back at once.
 */
#include "DesktopFixture.h"

namespace murmurelle {
namespace {

using WorkspaceTest = DesktopTest;

std::vector<std::string> titlesFrontToBack(WindowList& list) {
    std::vector<std::string> titles;
    // The result is kept in a local because the loop refers to its elements, and value() throws if
    // the listing failed. A window without a title shows as "?".
    const auto windows = list.onScreenWindows();
    for (const auto& window : windows.value()) titles.push_back(window.title.value_or("?"));
    return titles;
}

TEST_F(WorkspaceTest, WindowListOrderFollowsFocus) {
    const ProcessId mail = desktop.launch("com.example.mail", "Courrier");
    const WindowId inbox = desktop.openWindow(mail, "Boîte de réception", {0, 0, 900, 700});
    const WindowId reply = desktop.openWindow(mail, "Réponse", {50, 50, 600, 400});
    auto& list = desktop.windowList();
    EXPECT_EQ(titlesFrontToBack(list), (std::vector<std::string>{"Réponse", "Boîte de réception", "Brouillon"}));

    // Focusing the field brings its window to the front, and the two mail windows keep their order
    // behind it.
    desktop.focusField(field);
    EXPECT_EQ(titlesFrontToBack(list), (std::vector<std::string>{"Brouillon", "Réponse", "Boîte de réception"}));
    EXPECT_EQ(desktop.workspace().frontmostApplication()->bundleIdentifier, "com.example.notes");

    // Just the chosen window comes forward. The other mail window stays behind the notes, although
    // its application is now frontmost.
    desktop.focusWindow(inbox);
    EXPECT_EQ(titlesFrontToBack(list), (std::vector<std::string>{"Boîte de réception", "Brouillon", "Réponse"}));
    EXPECT_EQ(desktop.workspace().frontmostApplication()->pid, mail);

    desktop.setWindowVisible(reply, false);
    const auto windows = list.onScreenWindows().value();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0], (WindowInfo{inbox, 0, mail, "Courrier", "Boîte de réception", Rect{0, 0, 900, 700}}));

    // A failed listing gives no value at all, so callers can tell it from an empty desktop.
    desktop.failWindowList(true);
    EXPECT_FALSE(list.onScreenWindows());
}

TEST_F(WorkspaceTest, LaunchAndQuitAreToldAndPidsAreReused) {
    // Declared before the two subscriptions, so it is destroyed after the callbacks that write
    // into it.
    std::vector<std::string> events;
    auto launches = desktop.workspace().observeLaunches(
        [&](const RunningApplication& app) { events.push_back("launch " + app.bundleIdentifier.value_or("")); });
    auto exits = desktop.workspace().observeTerminations(
        [&](const RunningApplication& app) { events.push_back("exit " + app.bundleIdentifier.value_or("")); });

    const ProcessId first = desktop.launch("com.example.first", "Premier");
    desktop.quit(first);
    // The last argument asks for the process id that the quit application has just given up.
    const ProcessId second = desktop.launch("com.example.second", "Second", ActivationPolicy::regular, first);
    // Nothing is delivered until the main loop runs. By then the first application is gone and its
    // id belongs to the second, yet the exit must still carry the first one's bundle identifier.
    EXPECT_TRUE(events.empty());
    main.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"launch com.example.first", "exit com.example.first",
                                                "launch com.example.second"}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(desktop.workspace().runningApplication(first)->bundleIdentifier, "com.example.second");

    const auto own = desktop.workspace().runningApplication(desktop.workspace().ownPid());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->activationPolicy, ActivationPolicy::accessory);
    EXPECT_EQ(desktop.workspace().runningApplications().size(), 3u);  // ourselves, the notes, the second
}

TEST_F(WorkspaceTest, PasteboardCountMovesOncePerCopy) {
    auto& pasteboard = desktop.pasteboard();
    const auto start = pasteboard.changeCount();
    EXPECT_FALSE(pasteboard.plainText());

    desktop.copyToPasteboard("un");
    // Copying the same text again still counts as a change, so two copies move the count by 2.
    desktop.copyToPasteboard("un");
    EXPECT_EQ(pasteboard.changeCount(), start + 2);
    EXPECT_EQ(pasteboard.plainText(), "un");

    desktop.setFieldValue(field, "bonjour");
    desktop.select(field, {0, 3});
    EXPECT_TRUE(desktop.copySelection());
    EXPECT_EQ(pasteboard.changeCount(), start + 3);
    EXPECT_EQ(pasteboard.plainText(), "bon");

    desktop.select(field, {0, 0});
    // With an empty selection nothing is copied. The count goes from start + 3 to start + 4 below
    // through the non-text copy alone.
    EXPECT_FALSE(desktop.copySelection());
    desktop.copyNonTextToPasteboard();
    EXPECT_EQ(pasteboard.changeCount(), start + 4);
    // The earlier "bon" must not linger once the pasteboard holds something other than text.
    EXPECT_FALSE(pasteboard.plainText());
}

TEST_F(WorkspaceTest, ScreensAndPermissions) {
    EXPECT_EQ(primaryScreenHeight(desktop.screens()), 900);
    // Without screens the height is 0 and there is no main screen, so callers have to handle both.
    desktop.setScreens({});
    EXPECT_EQ(primaryScreenHeight(desktop.screens()), 0);
    EXPECT_FALSE(desktop.screens().mainScreen());

    EXPECT_EQ(desktop.permissions().inputMonitoring(), PermissionState::granted);
    desktop.setInputMonitoring(PermissionState::unknown);
    EXPECT_EQ(desktop.permissions().inputMonitoring(), PermissionState::unknown);

    auto& capture = desktop.windowCapture();
    desktop.setScreenRecording(false);
    EXPECT_FALSE(capture.preflightAccess());
    EXPECT_FALSE(desktop.permissions().screenRecording());
    EXPECT_TRUE(std::holds_alternative<CaptureError>(capture.shareableWindows()));
    EXPECT_TRUE(std::holds_alternative<CaptureError>(capture.captureWindow(window, 100, 100)));
    // A request can be refused. The switch below makes the next one succeed, and from then on the
    // same capture object lists windows.
    EXPECT_FALSE(capture.requestAccess());
    desktop.setGrantScreenRecordingOnRequest(true);
    EXPECT_TRUE(capture.requestAccess());
    // The two calls to requestAccess are counted; the preflight and the failed listing and capture
    // are not.
    EXPECT_EQ(desktop.screenRecordingRequests(), 2);
    const auto windows = std::get<std::vector<ShareableWindow>>(capture.shareableWindows());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].ownerBundleIdentifier, "com.example.notes");
}

}  // namespace
}  // namespace murmurelle
