#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurelleDesktopX11/X11EventThread.h"
#include "MurmurellePlatform/DesktopIds.h"
#include "MurmurellePlatform/GlobalKeyMonitor.h"

#include <memory>

namespace murmurelle {

// Every key-down of the session from XInput 2 raw events, which reach a client even for keys that
// another one grabbed, seen on the X event thread; observers run on the main executor. Keys
// typed while one of our own windows is active are left out.
class XInputKeyMonitor final : public GlobalKeyMonitor {
public:
    // Nothing when no X server answers or it lacks XInput 2.
    static std::unique_ptr<XInputKeyMonitor> open(X11EventThread& events, Executor& main, ProcessId ownPid);
    ~XInputKeyMonitor() override;

    Subscription observeKeyDowns(std::function<void(const KeyEvent&)> observer) override;

    struct Shared;

private:
    XInputKeyMonitor(std::shared_ptr<Shared> shared, Subscription watch);
    std::shared_ptr<Shared> shared_;
    Subscription watch_;  // the event thread's source
};

}  // namespace murmurelle
