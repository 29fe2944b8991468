#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurelleDesktopX11/X11EventThread.h"
#include "MurmurellePlatform/WindowList.h"
#include "MurmurellePlatform/Workspace.h"

#include <memory>

namespace murmurelle {

// The applications and windows of an X session, from the window manager's EWMH properties: an
// application is a process with at least one client window. Launches and terminations are seen as
// changes of the client list, watched on the X event thread; observers run on the main executor. The
// same thread keeps the list of applications and which one is active (from the
// client list's and the active window's changes), which is what the application queries answer
// from; only the window list makes round trips to the server, on a connection of its own.
class X11Workspace final : public Workspace, public WindowList {
public:
    // Nothing when no X server answers.
    static std::unique_ptr<X11Workspace> open(X11EventThread& events, Executor& main);
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> runningApplication(ProcessId pid) override;
    std::vector<RunningApplication> runningApplications() override;
    ProcessId ownPid() override;
    Subscription observeLaunches(std::function<void(const RunningApplication&)> observer) override;
    Subscription observeTerminations(std::function<void(const RunningApplication&)> observer) override;

    std::optional<std::vector<WindowInfo>> onScreenWindows() override;

    struct Shared;

private:
    X11Workspace(std::shared_ptr<Shared> shared, Subscription watch);
    std::shared_ptr<Shared> shared_;
    Subscription watch_;  // the event thread's source
};

}  // namespace murmurelle
