#pragma once

// What the window manager says of its client windows (EWMH). Not for use outside this folder.

#include "MurmurelleBase/Geometry.h"
#include "MurmurelleDesktopX11/X11Display.h"
#include "MurmurellePlatform/DesktopIds.h"

#include <optional>
#include <string>
#include <vector>

namespace murmurelle::x11 {

struct ClientWindow {
    Window id = 0;
    std::optional<ProcessId> pid;
    std::optional<std::string> title;          // _NET_WM_NAME, else WM_NAME
    std::optional<std::string> className;      // the class half of WM_CLASS
    std::optional<std::string> applicationId;  // _GTK_APPLICATION_ID
    std::optional<Rect> frame;                 // the client area on the root window
    bool hidden = false;                       // minimised
    std::int64_t layer = 0;                    // 0 for normal windows, higher for docks and panels
};

// Front to back; nothing without a window manager that keeps the stacking list.
std::optional<std::vector<Window>> clientsFrontToBack(Display* display);
ClientWindow describe(Display* display, Window window);
std::optional<Window> activeWindow(Display* display);
// The root's child that holds `window`: its window manager frame, or itself when unmanaged; 0 when
// the window is gone.
Window topLevelOf(Display* display, Window window);

// The application's stand-in for a bundle identifier: its desktop-entry id where it can be known
// (the GTK application id, the desktop file it was launched from), else the class of WM_CLASS.
std::optional<std::string> desktopEntryId(const ClientWindow& window);
std::optional<std::string> launchedDesktopFile(ProcessId pid);

}  // namespace murmurelle::x11
