#pragma once

#include "MurmurelleBase/Geometry.h"

#include <optional>
#include <vector>

namespace murmurelle {

// One display. Both rectangles are in screen points with the origin at the top left of the primary
// screen, like every rectangle of the platform interfaces; `visibleFrame` leaves out the panels and
// docks that the desktop keeps on that screen.
struct Screen {
    Rect frame;
    Rect visibleFrame;

    bool operator==(const Screen&) const = default;
};

// The displays of the session. Main thread.
class Screens {
public:
    virtual ~Screens() = default;
    // The primary screen first.
    virtual std::vector<Screen> screens() = 0;
    // The screen of the window that has the keyboard focus, if the desktop can tell.
    virtual std::optional<Screen> mainScreen() = 0;
};

// The height that converts a top-left rectangle into the window system's bottom-left frames
// (y = height − maxY): the first screen's, else the main screen's, else 0.
inline double primaryScreenHeight(Screens& screens) {
    const auto list = screens.screens();
    if (!list.empty()) return list.front().frame.height;
    if (const auto main = screens.mainScreen()) return main->frame.height;
    return 0;
}

}  // namespace murmurelle
