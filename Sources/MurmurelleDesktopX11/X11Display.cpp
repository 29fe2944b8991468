#include "MurmurelleDesktopX11/X11Display.h"

#include "MurmurelleDesktopX11/XConnectionLoss.h"

#include <X11/Xatom.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace murmurelle::x11 {
namespace {

std::once_flag threadsInitialised;
// Held by the outermost trap of a thread; a trap set inside another on the same thread nests in it.
std::mutex trapMutex;
thread_local int trapDepth = 0;
std::atomic<bool> trapped{false};

// The handler is the process's: another thread's connection may fail meanwhile, and its error is not
// the trap's.
std::atomic<Display*> trappedDisplay{nullptr};

int recordError(Display*, XErrorEvent* error) {
    if (error->display == trappedDisplay.load()) trapped = true;
    return 0;
}

// Without a window manager or after a window closed, most reads fail: those failures are answers,
// not reasons to end the program as Xlib's default handler would.
int quietError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

void DisplayCloser::operator()(Display* display) const {
    if (display) XCloseDisplay(display);
}

DisplayPtr openDisplay(const char* name) {
    std::call_once(threadsInitialised, [] {
        XInitThreads();
        XSetErrorHandler(quietError);
    });
    Display* display = XOpenDisplay(name);
    x11_session::keepAliveOnLoss(display);
    return DisplayPtr(display);
}

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

namespace {

// One property's items, handed to `take` with their format; freed after.
template <class Take>
auto readProperty(Display* display, Window window, const char* property, Take take) -> decltype(take(0, nullptr, 0ul)) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom(display, property), 0, 1 << 16, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success)
        return std::nullopt;
    auto result = data ? take(format, data, count) : std::nullopt;
    if (data) XFree(data);
    return result;
}

}  // namespace

std::optional<std::vector<unsigned long>> cardinals(Display* display, Window window, const char* property) {
    return readProperty(
        display, window, property,
        [](int format, const unsigned char* data, unsigned long count) -> std::optional<std::vector<unsigned long>> {
            if (format != 32) return std::nullopt;
            // Xlib hands 32-bit items as longs, whatever the width of long.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            return std::vector<unsigned long>(items, items + count);
        });
}

std::optional<unsigned long> cardinal(Display* display, Window window, const char* property) {
    const auto items = cardinals(display, window, property);
    if (!items || items->empty()) return std::nullopt;
    return items->front();
}

std::optional<std::string> textProperty(Display* display, Window window, const char* property) {
    return readProperty(display, window, property,
                        [](int format, const unsigned char* data, unsigned long count) -> std::optional<std::string> {
                            if (format != 8) return std::nullopt;
                            return std::string(reinterpret_cast<const char*>(data), count);
                        });
}

double textDpi(Display* display) {
    return resourceDpi(display).value_or(96.0);
}

double screenDpi(Display* display) {
    const int screen = DefaultScreen(display);
    const int millimetres = DisplayHeightMM(display, screen);
    if (millimetres <= 0) return 96.0;
    return DisplayHeight(display, screen) * 25.4 / millimetres;
}

std::optional<double> resourceDpi(Display* display) {
    const char* resources = XResourceManagerString(display);
    std::string_view all = resources ? resources : "";
    for (std::size_t start = 0; start < all.size();) {
        auto end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with("Xft.dpi:")) continue;
        const double dpi = std::atof(std::string(line.substr(8)).c_str());
        if (dpi >= 24 && dpi <= 960) return dpi;
    }
    return std::nullopt;
}

bool compositing(Display* display) {
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, atom(display, selection.c_str())) != None;
}

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    if (trapDepth++ == 0) trapMutex.lock();
    XSync(display_, False);
    trapped = false;
    previousDisplay_ = trappedDisplay.exchange(display_);
    previous_ = XSetErrorHandler(recordError);
}

ErrorTrap::~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    trappedDisplay = previousDisplay_;
    if (--trapDepth == 0) trapMutex.unlock();
}

bool ErrorTrap::failed() {
    XSync(display_, False);
    return trapped.exchange(false);
}

}  // namespace murmurelle::x11
