#pragma once

#include <string>

namespace murmurelle {

class AccessibilityBackend;
class DesktopSettings;
class Permissions;
class WindowCapture;

// The desktop services behind the permission states and the settings buttons of the windows. The
// states are read at each use, never cached; the windows only show them.
struct DesktopAccess {
    AccessibilityBackend& accessibility;  // trust, and the prompt that asks for it
    Permissions& permissions;             // Input Monitoring, Screen Recording
    WindowCapture& capture;               // the Screen Recording prompt
    DesktopSettings& settings;            // the desktop's own settings pages and file manager
    // Why the program runs on its simulated desktop though an X11 session answered (its accessibility
    // bus, XTest or XInput 2 did not), in the user's words; empty otherwise. The permissions shown
    // are then the simulated desktop's.
    std::string fallback;
};

}  // namespace murmurelle
