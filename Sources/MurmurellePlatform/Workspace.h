#pragma once

#include "MurmurelleBase/Observable.h"
#include "MurmurellePlatform/DesktopIds.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// How an application shows itself: ordinary windows and a place in the task switcher, accessory
// (menus and panels only, like this program), or nothing the user can see.
enum class ActivationPolicy { regular, accessory, prohibited };

struct RunningApplication {
    ProcessId pid = 0;
    std::optional<std::string> bundleIdentifier;  // the desktop-entry id where known
    std::optional<std::string> localizedName;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool isActive = false;  // the frontmost one

    bool operator==(const RunningApplication&) const = default;
};

// The applications of the session. Reads may come from any thread and answer from the desktop's
// state at the time of the call; observers run on the main executor.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application that receives key events, if any.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual std::optional<RunningApplication> runningApplication(ProcessId pid) = 0;
    virtual std::vector<RunningApplication> runningApplications() = 0;
    virtual ProcessId ownPid() = 0;

    [[nodiscard]] virtual Subscription observeLaunches(std::function<void(const RunningApplication&)> observer) = 0;
    // Told once the process is gone; its pid may already be free for a new process.
    [[nodiscard]] virtual Subscription observeTerminations(std::function<void(const RunningApplication&)> observer) = 0;
};

}  // namespace murmurelle
