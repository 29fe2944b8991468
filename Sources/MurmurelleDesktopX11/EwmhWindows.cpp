/*
 * Reads window manager properties from the root and from client windows, and turns them into plain
 * values. A caller takes window ids from clientsFrontToBack or activeWindow, passes one to
 * describe, and can hand the result to desktopEntryId. Windows belong to other programs and may
 * vanish between two requests, so missing answers are ordinary results here.
 */
#include "MurmurelleDesktopX11/EwmhWindows.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace murmurelle::x11 {

std::optional<std::vector<Window>> clientsFrontToBack(Display* display) {
    auto list = cardinals(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING");
    if (!list) list = cardinals(display, DefaultRootWindow(display), "_NET_CLIENT_LIST");
    if (!list) return std::nullopt;
    std::vector<Window> windows(list->rbegin(), list->rend());  // the list runs bottom to top
    return windows;
}

std::optional<Window> activeWindow(Display* display) {
    const auto active = cardinal(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW");
    // The property can be present and hold 0, which means that no window is active.
    if (!active || *active == 0) return std::nullopt;
    return Window(*active);
}

// Climbs parent by parent until the next step would be the root. Asking about a vanished window
// raises an X error, which Xlib's default handler answers by ending the process, so keep an
// ErrorTrap alive around the call.
Window topLevelOf(Display* display, Window window) {
    while (true) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

ClientWindow describe(Display* display, Window window) {
    ErrorTrap trap(display);
    ClientWindow info;
    info.id = window;
    if (const auto pid = cardinal(display, window, "_NET_WM_PID")) info.pid = ProcessId(*pid);
    info.title = textProperty(display, window, "_NET_WM_NAME");
    if (!info.title) info.title = textProperty(display, window, "WM_NAME");
    if (const auto wmClass = textProperty(display, window, "WM_CLASS")) {
        // "instance\0class\0"
        const auto nul = wmClass->find('\0');
        if (nul != std::string::npos) {
            std::string cls = wmClass->substr(nul + 1);
            if (const auto end = cls.find('\0'); end != std::string::npos) cls.resize(end);
            if (!cls.empty()) info.className = cls;
        }
    }
    info.applicationId = textProperty(display, window, "_GTK_APPLICATION_ID");
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes)) {
        int x = 0, y = 0;
        Window child = 0;
        // The attributes give a position relative to the parent, which is often the window
        // manager's frame, so the origin is translated to the root.
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        info.frame = Rect{double(x), double(y), double(attributes.width), double(attributes.height)};
        // A window is viewable only if its ancestors are mapped too, so an unmapped frame also
        // counts as hidden.
        if (attributes.map_state != IsViewable) info.hidden = true;
    }
    const Atom hiddenState = atom(display, "_NET_WM_STATE_HIDDEN");
    if (const auto states = cardinals(display, window, "_NET_WM_STATE"))
        if (std::find(states->begin(), states->end(), hiddenState) != states->end()) info.hidden = true;
    if (const auto types = cardinals(display, window, "_NET_WM_WINDOW_TYPE")) {
        const Atom dock = atom(display, "_NET_WM_WINDOW_TYPE_DOCK");
        if (std::find(types->begin(), types->end(), dock) != types->end()) info.layer = 20;
    }
    // An error seen by the trap discards the frame, since its numbers may be left over from a
    // failed request; the other fields stay as read.
    if (trap.failed()) info.frame.reset();
    return info;
}

std::optional<std::string> launchedDesktopFile(ProcessId pid) {
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!environ) return std::nullopt;
    const std::string all((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    static constexpr std::string_view key = "GIO_LAUNCHED_DESKTOP_FILE=";
    std::size_t start = 0;
    while (start < all.size()) {
        // Entries are separated by NUL. If the last one lacks it, find gives npos, the end becomes
        // the size, and the next start ends the loop.
        const auto end = std::min(all.find('\0', start), all.size());
        const std::string_view entry(all.data() + start, end - start);
        if (entry.starts_with(key)) {
            std::string path(entry.substr(key.size()));
            // "/usr/share/applications/foo.desktop" loses its directory and then its 8-character
            // suffix, leaving "foo".
            if (const auto slash = path.rfind('/'); slash != std::string::npos) path.erase(0, slash + 1);
            if (path.ends_with(".desktop")) path.resize(path.size() - 8);
            if (!path.empty()) return path;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> desktopEntryId(const ClientWindow& window) {
    // An empty id counts as missing, so the search goes on to the launch environment and then to
    // the class, which may itself be absent.
    if (window.applicationId && !window.applicationId->empty()) return window.applicationId;
    if (window.pid)
        if (auto launched = launchedDesktopFile(*window.pid)) return launched;
    return window.className;
}

}  // namespace murmurelle::x11
