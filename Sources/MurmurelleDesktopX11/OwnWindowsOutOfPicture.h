#pragma once

// Our own floating windows taken out of a window capture. Not for use outside this folder.
//
// Without a compositor, XGetImage of a window reads the screen: whatever stands over the window is in
// the image, our ghost text and cards too. Our viewable top-level windows over the captured window get
// an empty bounding shape for the length of the capture, on the capture's own connection, so Qt sees
// no unmap, no move and no focus change; each gets its shape back after, unless Qt set a new one
// meanwhile. The X server then exposes each of them and Qt paints it again.

#include "MurmurelleDesktopX11/X11Display.h"
#include "MurmurellePlatform/DesktopIds.h"

#include <X11/Xutil.h>

#include <chrono>
#include <vector>

namespace murmurelle::x11 {

class OwnWindowsOutOfPicture {
public:
    // Takes out of the picture every viewable child of the root that `ownPid` owns (_NET_WM_PID),
    // stands above `target`'s top-level window and overlaps it; none under a compositing manager.
    OwnWindowsOutOfPicture(Display* display, Window target, ProcessId ownPid);
    // Puts back whatever `restore()` has not.
    ~OwnWindowsOutOfPicture();
    OwnWindowsOutOfPicture(const OwnWindowsOutOfPicture&) = delete;
    OwnWindowsOutOfPicture& operator=(const OwnWindowsOutOfPicture&) = delete;

    // How many of our windows were taken out.
    std::size_t count() const { return hidden_.size(); }

    // The target's own pixels under our windows come back only when its owner repaints them: waits up
    // to `limit` for that; true once all is repainted.
    bool awaitRepaint(std::chrono::milliseconds limit);
    // What of the target, in its own coordinates, still shows what our windows drew.
    XRectangle staleBounds() const;
    bool showsOurPixels(int x, int y) const;

    // Gives our windows their shapes back.
    void restore();

private:
    struct Hidden {
        Window window = 0;
        bool shaped = false;            // had a bounding shape of its own
        std::vector<XRectangle> shape;  // that shape, in the window's coordinates
        int ordering = Unsorted;
        int boundingNotices = 0;  // ShapeNotify events seen since it was emptied (ours first)
    };

    void takeEvents();

    Display* display_;
    std::vector<Hidden> hidden_;
    Region stale_ = nullptr;  // what of the target still shows our windows' pixels
    unsigned long damage_ = 0;
    int shapeEventBase_ = 0;
    int damageEventBase_ = 0;
    bool restored_ = false;
};

}  // namespace murmurelle::x11
