#pragma once

// One Xlib connection and the property reads every X11 service of this folder makes. Not for use
// outside this folder: Xlib's headers stay here.

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle::x11 {

struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A connection of its own to the display named by DISPLAY (or `name`); nothing when no X server answers.
DisplayPtr openDisplay(const char* name = nullptr);

Atom atom(Display* display, const char* name);

// The raw items of a window property of any type and 32-bit format (CARDINAL, WINDOW, ATOM), as longs.
std::optional<std::vector<unsigned long>> cardinals(Display* display, Window window, const char* property);
std::optional<unsigned long> cardinal(Display* display, Window window, const char* property);
// A text property: UTF8_STRING or STRING, its bytes as they are (WM_CLASS holds two NUL-separated strings).
std::optional<std::string> textProperty(Display* display, Window window, const char* property);

// The resolution the desktop lays text out at: Xft.dpi from the resource database, as GTK and Qt read
// it, else the 96 both fall back to.
double textDpi(Display* display);
// Xft.dpi alone, nothing where the desktop sets none.
std::optional<double> resourceDpi(Display* display);
// The default screen's own resolution, from its size in pixels and millimetres (96 when it gives none).
double screenDpi(Display* display);

// Whether a compositing manager holds the default screen: it keeps every top-level window's content
// off screen, so windows may be translucent, and an image of a window holds nothing drawn over it.
bool compositing(Display* display);

// Ignores the protocol errors of a block of calls (a window that went away between two reads), and
// tells whether one happened. Xlib's error handler is process-wide: the guard serialises its users.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Syncs, then says whether any call since the trap was set failed.
    bool failed();

private:
    Display* display_;
    Display* previousDisplay_ = nullptr;  // an enclosing trap's, on the same thread
    int (*previous_)(Display*, XErrorEvent*);
};

}  // namespace murmurelle::x11
