#pragma once

// GTK 4 does not know where its windows stand on the screen (it is made for window systems that never
// tell a client): every extent it gives over AT-SPI is relative to its window, whatever coordinate type
// was asked, and a character's extents asked for the screen come back as garbage. Its extents are asked
// for the window and moved by where the window's content stands on the root window. Not for use outside
// this folder.

#include "MurmurelleBase/Geometry.h"
#include "MurmurellePlatform/DesktopIds.h"

#include <atspi/atspi.h>
// Xlib's macros come after the GLib headers.
#include "MurmurelleDesktopX11/EwmhWindows.h"

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace murmurelle {

// Whether a toolkit, by its AT-SPI name and version, gives its extents relative to its own window.
bool answersRelativeToWindow(std::string_view toolkitName, std::string_view toolkitVersion);

// Where a window's content begins on the root window. A toolkit that draws its own decorations keeps a
// margin around its content inside the X window, for shadows and resize borders: GTK says it in
// _GTK_FRAME_EXTENTS (left, right, top, bottom) where the window manager asks for it, and elsewhere keeps
// it unsaid, as an even border around the size it gives over AT-SPI.
Point contentOriginOf(const Rect& clientOnRoot, const std::optional<std::array<double, 4>>& frameExtents,
                      std::optional<Size> accessibleSize);

// Which of a process's client windows holds its accessible window: the active one when it is the
// process's, else the one of that title, else the process's only one; nothing when it cannot be told.
std::optional<Window> windowOfProcess(const std::vector<x11::ClientWindow>& clients, ProcessId pid,
                                      std::optional<Window> active, std::string_view title);

// How a node's extents are asked and brought to the screen.
struct ExtentsFrame {
    AtspiCoordType type = ATSPI_COORD_TYPE_SCREEN;
    // Added to every answer; nothing when the toolkit answers relative to a window that was not found,
    // and then no answer can be placed.
    std::optional<Point> origin = Point{};

    // Takes (frees) the rectangle libatspi returned; nothing for an answer that places nothing.
    std::optional<Rect> rectOf(AtspiRect* rect) const;
};

// The frames of the nodes of toolkits that answer relative to their window, from a connection of its own
// to the X server. One thread at a time.
class WindowRelativeExtents {
public:
    WindowRelativeExtents();
    ~WindowRelativeExtents();
    WindowRelativeExtents(const WindowRelativeExtents&) = delete;
    WindowRelativeExtents& operator=(const WindowRelativeExtents&) = delete;

    // The node's window on the bus, as a new reference, or nothing.
    using WindowOf = std::function<AtspiAccessible*(AtspiAccessible*)>;
    ExtentsFrame frameOf(AtspiAccessible* object, std::string_view toolkitName, std::string_view toolkitVersion,
                         const WindowOf& windowOf);

private:
    std::optional<Point> originOf(AtspiAccessible* object, const WindowOf& windowOf);
    std::optional<Point> readOrigin(AtspiAccessible* object, AtspiAccessible* window, bool& keep, Window& chosen);
    AtspiAccessible* accessibleWindowOf(AtspiAccessible* object, const WindowOf& windowOf);
    bool keptWindowChanged();
    void forgetOrigin();

    x11::DisplayPtr display_;
    bool displayTried_ = false;
    // The last node asked about and its accessible window: the focused field is asked about at every read.
    // A window that could not be found is not kept: it is asked for again at the next read.
    AtspiAccessible* lastObject_ = nullptr;
    AtspiAccessible* lastWindow_ = nullptr;
    // Where the last accessible window's content stands, kept until its X window says it moved, changed
    // size or frame, or went: a read asks for it every time otherwise (3 bus and 5 X round trips). A
    // failed or partial answer is never kept.
    struct KeptOrigin {
        AtspiAccessible* window = nullptr;  // a reference of its own
        Window xWindow = 0;
        Point origin;
    };
    std::optional<KeptOrigin> kept_;
};

}  // namespace murmurelle
