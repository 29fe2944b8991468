#pragma once

#include "MurmurellePlatform/Accessibility.h"
#include "MurmurellePlatform/DesktopSettings.h"
#include "MurmurellePlatform/GlobalKeyMonitor.h"
#include "MurmurellePlatform/KeyTap.h"
#include "MurmurellePlatform/Pasteboard.h"
#include "MurmurellePlatform/Permissions.h"
#include "MurmurellePlatform/Screens.h"
#include "MurmurellePlatform/SyntheticKeyboard.h"
#include "MurmurellePlatform/TextMeasurement.h"
#include "MurmurellePlatform/WindowCapture.h"
#include "MurmurellePlatform/WindowList.h"
#include "MurmurellePlatform/Workspace.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include <functional>
#include <memory>
#include <string>

namespace murmurelle {

class Clock;
class Executor;

// The desktop services the program runs on, one set for the whole run: the simulated desktop or a
// real X11 session.
class DesktopParts {
public:
    virtual ~DesktopParts() = default;

    virtual AccessibilityBackend& accessibility() = 0;
    virtual Workspace& workspace() = 0;
    virtual WindowList& windowList() = 0;
    virtual SyntheticKeyboard& keyboard() = 0;
    virtual KeyTapProvider& keyTaps() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual WindowCapture& windowCapture() = 0;
    virtual GlobalKeyMonitor& keyMonitor() = 0;
    virtual TextMeasurement& textMeasurement() = 0;
    // The permission states and the desktop's settings pages and file manager, for the windows.
    virtual Permissions& permissions() = 0;
    virtual DesktopSettings& desktopSettings() = 0;
    // The displays, as the desktop itself reports them.
    virtual Screens& screens() = 0;
    // The in-process desktop and the host field it puts in front; nothing on a real desktop.
    virtual SimulatedDesktop* simulated() { return nullptr; }
    virtual FieldId hostField() const { return 0; }
    // Whether floating windows made now can be translucent (see OverlayDesktop).
    virtual bool drawsTranslucency() = 0;
    // Whether the user asked the desktop for less motion (see OverlayDesktop).
    virtual bool prefersReducedMotion() { return false; }
};

// The in-process desktop, with one host application and its text field in front, so that the program
// has something to follow when it runs without a real desktop. Untrusted, it stands in for an X11
// session that could not serve: the onboarding then opens at launch and says why.
std::unique_ptr<DesktopParts> makeSimulatedDesktopParts(Executor& main, const Clock& clock, bool trusted = true);

// The X11 session named by DISPLAY, with its accessibility bus. Nothing, with `reason` set (in the
// user's words), when one of its services does not answer: no X server, no XTest or XInput 2 on it,
// no session bus or accessibility bus.
std::unique_ptr<DesktopParts> openX11DesktopParts(Executor& main, std::string& reason);

}  // namespace murmurelle
