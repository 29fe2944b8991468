#pragma once

#include "MurmurelleBase/Geometry.h"
#include "MurmurellePlatform/DesktopIds.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// One on-screen window as the window system lists it. Every field but the id may be missing: the
// window system fills what it knows, and callers check.
struct WindowInfo {
    WindowId id = 0;
    std::optional<std::int64_t> layer;  // 0 for ordinary application windows; higher for panels, docks, menus
    std::optional<ProcessId> ownerPid;
    std::optional<std::string> ownerName;
    std::optional<std::string> title;
    std::optional<Rect> frame;  // screen points, top-left origin

    bool operator==(const WindowInfo&) const = default;
};

// The windows on screen. Any thread.
class WindowList {
public:
    virtual ~WindowList() = default;
    // Front to back, hidden and minimised windows left out; nothing when the window system gave no list.
    virtual std::optional<std::vector<WindowInfo>> onScreenWindows() = 0;
};

}  // namespace murmurelle
