#include "MurmurelleDesktopX11/OwnWindowsOutOfPicture.h"

#include "MurmurelleDesktopX11/EwmhWindows.h"

#include <X11/extensions/Xdamage.h>
#include <X11/extensions/shape.h>

#include <poll.h>

#include <algorithm>

namespace murmurelle::x11 {
namespace {

// Holds the other clients' requests back, so that what is read of a window is still true when it is
// changed.
struct ServerGrab {
    explicit ServerGrab(Display* d) : display(d) { XGrabServer(display); }
    ~ServerGrab() {
        XUngrabServer(display);
        XFlush(display);
    }
    Display* display;
};

}  // namespace

OwnWindowsOutOfPicture::OwnWindowsOutOfPicture(Display* d, Window target, ProcessId ownPid) : display_(d) {
    stale_ = XCreateRegion();
    // Composited, the target's image is its own content already: nothing of ours to hide.
    if (compositing(d)) return;
    int shapeError = 0, damageError = 0;
    const bool shapes = XShapeQueryExtension(d, &shapeEventBase_, &shapeError);
    const bool damage = XDamageQueryExtension(d, &damageEventBase_, &damageError);

    ErrorTrap trap(d);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes targetAttributes{};
    int targetX = 0, targetY = 0;
    Window child = 0;
    if (!XGetWindowAttributes(d, target, &targetAttributes) ||
        !XTranslateCoordinates(d, target, root, 0, 0, &targetX, &targetY, &child) || trap.failed())
        return;
    const Window targetTop = topLevelOf(d, target);

    ServerGrab grab(d);
    // Watched from before the target hears of its exposure, so that no repaint goes unseen. The
    // server reports the whole window damaged at once: that first report says nothing of a repaint.
    if (damage) {
        damage_ = XDamageCreate(d, target, XDamageReportRawRectangles);
        XSync(d, False);
        XEvent event;
        while (XCheckTypedEvent(d, damageEventBase_ + XDamageNotify, &event)) {
        }
    }
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &rootReturn, &parent, &children, &count)) return;
    // Bottom first: only what stands above the target's own top-level window can cover it.
    Window* const end = children + count;
    Window* above = std::find(children, end, targetTop);
    if (above != end) ++above;
    for (Window* it = above; it != end; ++it) {
        const Window window = *it;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable ||
            attributes.c_class == InputOnly)
            continue;
        const auto pid = cardinal(d, window, "_NET_WM_PID");
        if (!pid || ProcessId(*pid) != ownPid) continue;
        // What the window covers on the root: its bounding shape, else its rectangle and border.
        const int border = attributes.border_width;
        Hidden hidden;
        hidden.window = window;
        Region covered = XCreateRegion();
        int boundingShaped = 0, clipShaped = 0, bx = 0, by = 0, cx = 0, cy = 0;
        unsigned bw = 0, bh = 0, cw = 0, ch = 0;
        if (shapes &&
            XShapeQueryExtents(d, window, &boundingShaped, &bx, &by, &bw, &bh, &clipShaped, &cx, &cy, &cw, &ch) &&
            boundingShaped) {
            int rectangles = 0;
            XRectangle* shape = XShapeGetRectangles(d, window, ShapeBounding, &rectangles, &hidden.ordering);
            hidden.shaped = true;
            if (shape) hidden.shape.assign(shape, shape + rectangles);
            if (shape) XFree(shape);
            for (XRectangle r : hidden.shape) {
                r.x = short(r.x + attributes.x + border);
                r.y = short(r.y + attributes.y + border);
                XUnionRectWithRegion(&r, covered, covered);
            }
        } else {
            XRectangle whole{short(attributes.x), short(attributes.y),
                             static_cast<unsigned short>(attributes.width + 2 * border),
                             static_cast<unsigned short>(attributes.height + 2 * border)};
            XUnionRectWithRegion(&whole, covered, covered);
        }
        XOffsetRegion(covered, -targetX, -targetY);
        Region targetArea = XCreateRegion();
        XRectangle targetRect{0, 0, static_cast<unsigned short>(targetAttributes.width),
                              static_cast<unsigned short>(targetAttributes.height)};
        XUnionRectWithRegion(&targetRect, targetArea, targetArea);
        XIntersectRegion(covered, targetArea, covered);
        XDestroyRegion(targetArea);
        if (!XEmptyRegion(covered)) {
            XUnionRegion(stale_, covered, stale_);
            if (shapes) {
                XShapeSelectInput(d, window, ShapeNotifyMask);
                XShapeCombineRectangles(d, window, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
                // Kept even if the window is gone by now: giving a gone window its shape back fails quietly.
                hidden_.push_back(std::move(hidden));
            }
        }
        XDestroyRegion(covered);
    }
    if (children) XFree(children);
    if (damage_ && hidden_.empty()) {
        XDamageDestroy(d, damage_);
        damage_ = 0;
    }
    trap.failed();
}

OwnWindowsOutOfPicture::~OwnWindowsOutOfPicture() {
    restore();
    XDestroyRegion(stale_);
}

void OwnWindowsOutOfPicture::takeEvents() {
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (damage_ && event.type == damageEventBase_ + XDamageNotify) {
            const auto& notice = reinterpret_cast<const XDamageNotifyEvent&>(event);
            if (notice.damage != damage_) continue;
            Region repainted = XCreateRegion();
            XRectangle area = notice.area;
            XUnionRectWithRegion(&area, repainted, repainted);
            XSubtractRegion(stale_, repainted, stale_);
            XDestroyRegion(repainted);
        } else if (event.type == shapeEventBase_ + ShapeNotify) {
            const auto& notice = reinterpret_cast<const XShapeEvent&>(event);
            if (notice.kind != ShapeBounding) continue;
            for (auto& hidden : hidden_)
                if (hidden.window == notice.window) ++hidden.boundingNotices;
        }
    }
}

bool OwnWindowsOutOfPicture::awaitRepaint(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (damage_) {
        XSync(display_, False);
        while (true) {
            takeEvents();
            if (XEmptyRegion(stale_)) break;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd wait{ConnectionNumber(display_), POLLIN, 0};
            poll(&wait, 1, int(left.count()) + 1);
        }
    }
    return XEmptyRegion(stale_);
}

XRectangle OwnWindowsOutOfPicture::staleBounds() const {
    XRectangle box{0, 0, 0, 0};
    if (!XEmptyRegion(stale_)) XClipBox(stale_, &box);
    return box;
}

bool OwnWindowsOutOfPicture::showsOurPixels(int x, int y) const {
    return XPointInRegion(stale_, x, y);
}

void OwnWindowsOutOfPicture::restore() {
    if (restored_) return;
    restored_ = true;
    if (hidden_.empty() && !damage_) return;
    ErrorTrap trap(display_);
    {
        ServerGrab grab(display_);
        // The capture is taken: a repaint from now on no longer makes its pixels the target's own.
        if (damage_) XDamageDestroy(display_, damage_);
        damage_ = 0;
        XSync(display_, False);
        takeEvents();
        for (auto& hidden : hidden_) {
            XShapeSelectInput(display_, hidden.window, 0);
            // A second notice means Qt gave the window a new shape meanwhile: that one stands.
            if (hidden.boundingNotices > 1) continue;
            if (hidden.shaped)
                XShapeCombineRectangles(display_, hidden.window, ShapeBounding, 0, 0, hidden.shape.data(),
                                        int(hidden.shape.size()), ShapeSet, hidden.ordering);
            else
                XShapeCombineMask(display_, hidden.window, ShapeBounding, 0, 0, None, ShapeSet);
        }
    }
    trap.failed();
    // Drop what is left of the notices: nothing else reads events on this connection.
    XEvent event;
    while (XPending(display_)) XNextEvent(display_, &event);
}

}  // namespace murmurelle::x11
