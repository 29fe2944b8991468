#pragma once

#include "MurmurelleBase/PostAndReply.h"
#include "MurmurelleBase/SerialQueue.h"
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
// Every platform read runs on the probe's own serial queue, so two snapshots never overlap.
class AppContextProbe {
public:
    AppContextProbe(Workspace& workspace, WindowList& windowList, AccessibilityBackend& accessibility);

    // Never fails: with nothing found, every field is absent. Any thread but the main one, which never
    // waits: the caller waits for the queue, and gets an empty context once the queue has stopped.
    AppContext snapshot();
    // The same without waiting, from any thread: `done` is posted to `caller` with the context. Once the
    // probe is being destroyed the reply is dropped unrun; `caller` must outlive the probe's queue.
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
    SerialQueue queue_{"tessaravin.context.app"};  // last: its thread starts once everything above exists
};

}  // namespace murmurelle
