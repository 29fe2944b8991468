#pragma once

#include "MurmurelleBase/PostAndReply.h"
#include "MurmurelleContext/AppContext.h"
#include "MurmurellePlatform/Accessibility.h"
#include "MurmurellePlatform/WindowList.h"
#include "MurmurellePlatform/Workspace.h"

#include <optional>
#include <string>

namespace murmurelle {

// Which application the user is looking at, now: the owner of the topmost ordinary on-screen window
// that is neither this program's nor the desktop shell's, named by its running application, with the
// title its focused window reports (the window list's name when it reports none).
//
// Every platform read runs on the probe's sequence (the context enricher's queue), so two snapshots
// never overlap and the enricher reads it in its own task, without waiting for another thread.
class AppContextProbe {
public:
    // `sequence` outlives the probe, and runs every task posted to it before the probe goes.
    AppContextProbe(Workspace& workspace, WindowList& windowList, AccessibilityBackend& accessibility,
                    Executor& sequence);

    // Never fails: with nothing found, every field is absent. On the probe's sequence only.
    AppContext snapshot();
    // The same from any thread: the read is posted to the sequence, and `done` to `caller` with the
    // context; `caller` must outlive the sequence's tasks.
    void snapshot(Executor& caller, Reply<AppContext> done);

private:
    struct ChosenWindow {
        ProcessId ownerPid = 0;
        std::optional<std::string> ownerName;
        std::optional<std::string> name;
    };

    AppContext readSnapshot();
    std::optional<ChosenWindow> topmostOnScreenWindow();
    std::optional<std::string> focusedWindowTitle(const AXElement& application);
    std::optional<std::string> copyStringAttr(const AXElement& element, std::string_view attribute);

    Workspace& workspace_;
    WindowList& windowList_;
    AccessibilityBackend& accessibility_;
    Executor& sequence_;
};

}  // namespace murmurelle
