/*
 * Turns rectangles measured from a toolkit's own window into root-window coordinates. frameOf
 * chooses the coordinate type to ask for and gets the offset from originOf; rectOf later adds that
 * offset to each answer. originOf serves a kept offset while the X window reports no change, and
 * otherwise has readOrigin match the accessible object to an X window through its process id and
 * title. What the event queue, the kept origin and the last looked-up window hold carries over
 * from one call to the next.
 */
#include "MurmurelleDesktopX11/WindowRelativeExtents.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace murmurelle {
namespace {

// A margin wider than this is not a border the toolkit keeps: the two sizes are of different windows.
constexpr double largestMargin = 100;

}  // namespace

// The whole name must match, in any letter case: "GTK" passes, "gtk4" does not.
bool answersRelativeToWindow(std::string_view toolkitName, std::string_view toolkitVersion) {
    std::string lower(toolkitName);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower != "gtk") return false;
    int major = 0;
    // Parsing stops at the first character that is not a digit, so "4.12.3" gives 4. An empty
    // version, or one that starts with a letter, sets an error and counts as not relative.
    const auto [end, error] =
        std::from_chars(toolkitVersion.data(), toolkitVersion.data() + toolkitVersion.size(), major);
    (void)end;
    return error == std::errc() && major >= 4;
}

Point contentOriginOf(const Rect& clientOnRoot, const std::optional<std::array<double, 4>>& frameExtents,
                      std::optional<Size> accessibleSize) {
    if (frameExtents) return {clientOnRoot.x + (*frameExtents)[0], clientOnRoot.y + (*frameExtents)[2]};
    // Half of the size difference, rounded down: an X window 852 wide around an accessible width
    // of 800 gives 26. A difference of zero or less, or above 200, gives no margin.
    const auto margin = [](double outer, double inner) {
        const double both = outer - inner;
        return both > 0 && both <= 2 * largestMargin ? std::floor(both / 2) : 0.0;
    };
    if (!accessibleSize) return clientOnRoot.origin();
    return {clientOnRoot.x + margin(clientOnRoot.width, accessibleSize->width),
            clientOnRoot.y + margin(clientOnRoot.height, accessibleSize->height)};
}

std::optional<Window> windowOfProcess(const std::vector<x11::ClientWindow>& clients, ProcessId pid,
                                      std::optional<Window> active, std::string_view title) {
    // These point into `clients` and keep its order, so of two windows with the same title the
    // earlier one wins. Hidden windows are left out even when one is the active window.
    std::vector<const x11::ClientWindow*> own;
    for (const auto& client : clients)
        if (client.pid == pid && !client.hidden) own.push_back(&client);
    if (active)
        for (const auto* client : own)
            if (client->id == *active) return client->id;
    if (!title.empty())
        for (const auto* client : own)
            if (client->title && *client->title == title) return client->id;
    if (own.size() == 1) return own.front()->id;
    return std::nullopt;
}

// With an origin of (126, 80), an answer at (10, 20) lands at (136, 100); width and height stay as
// they are. The rectangle is freed before any refusal, so the caller must not touch it afterwards.
std::optional<Rect> ExtentsFrame::rectOf(AtspiRect* rect) const {
    if (!rect) return std::nullopt;
    const Rect answered{double(rect->x), double(rect->y), double(rect->width), double(rect->height)};
    g_free(rect);
    // ATK's "no extents": Chromium answers it for a node of a page being laid out again, a key after
    // the user typed; a field placed there would put its caret outside it.
    if (answered.x == -1 && answered.y == -1) return std::nullopt;
    if (!origin) return std::nullopt;
    return Rect{answered.x + origin->x, answered.y + origin->y, answered.width, answered.height};
}

WindowRelativeExtents::WindowRelativeExtents() = default;

WindowRelativeExtents::~WindowRelativeExtents() {
    // Needs the connection to deselect the window's events, so it runs here, before the members
    // are destroyed.
    forgetOrigin();
    if (lastObject_) g_object_unref(lastObject_);
    if (lastWindow_) g_object_unref(lastWindow_);
}

ExtentsFrame WindowRelativeExtents::frameOf(AtspiAccessible* object, std::string_view toolkitName,
                                            std::string_view toolkitVersion, const WindowOf& windowOf) {
    if (!answersRelativeToWindow(toolkitName, toolkitVersion)) return {};
    return {ATSPI_COORD_TYPE_WINDOW, originOf(object, windowOf)};
}

// The result is borrowed: lastWindow_ owns the reference that `windowOf` handed over. The node and
// its window are replaced together, and a failed lookup leaves the earlier pair in place. Holding
// a reference to the node keeps its address from being reused by another object, which the pointer
// comparison relies on.
AtspiAccessible* WindowRelativeExtents::accessibleWindowOf(AtspiAccessible* object, const WindowOf& windowOf) {
    if (object == lastObject_ && lastWindow_) return lastWindow_;
    AtspiAccessible* window = windowOf(object);
    if (!window) return nullptr;
    if (lastObject_) g_object_unref(lastObject_);
    if (lastWindow_) g_object_unref(lastWindow_);
    lastObject_ = static_cast<AtspiAccessible*>(g_object_ref(object));
    lastWindow_ = window;
    return window;
}

void WindowRelativeExtents::forgetOrigin() {
    if (!kept_) return;
    if (display_) {
        x11::ErrorTrap trap(display_.get());
        XSelectInput(display_.get(), kept_->xWindow, NoEventMask);
        (void)trap.failed();  // a window gone meanwhile is no fault
    }
    g_object_unref(kept_->window);
    kept_.reset();
}

// The events the kept window was selected for, read as far as they came in, without a round trip.
bool WindowRelativeExtents::keptWindowChanged() {
    // Call only with kept_ set. The loop goes on after the first change so that the queue ends up
    // empty.
    Display* display = display_.get();
    const Atom frameExtents = XInternAtom(display, "_GTK_FRAME_EXTENTS", True);
    bool changed = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Events of a window kept earlier may still be queued after it was deselected.
        if (event.xany.window != kept_->xWindow) continue;
        if (event.type == PropertyNotify) {
            if (event.xproperty.atom == frameExtents) changed = true;
        } else if (event.type == ConfigureNotify || event.type == UnmapNotify || event.type == DestroyNotify ||
                   event.type == ReparentNotify) {
            // Moved by the window manager (its synthetic notice), resized, hidden or gone.
            changed = true;
        }
    }
    return changed;
}

std::optional<Point> WindowRelativeExtents::originOf(AtspiAccessible* object, const WindowOf& windowOf) {
    if (!displayTried_) {
        // Set before the attempt, so a display that fails to open is not tried again at every
        // read.
        displayTried_ = true;
        display_ = x11::openDisplay();
    }
    if (!display_) return std::nullopt;
    AtspiAccessible* window = accessibleWindowOf(object, windowOf);
    if (kept_) {
        const bool changed = keptWindowChanged();
        // A null window never equals the kept one, so losing the accessible window also drops the
        // origin.
        if (!changed && window == kept_->window) return kept_->origin;
        forgetOrigin();
    }
    bool keep = false;
    Window chosen = 0;
    const auto origin = readOrigin(object, window, keep, chosen);
    if (!origin || !keep) return origin;
    // Told of every move from now on: the next reads take the origin as it is.
    x11::ErrorTrap trap(display_.get());
    XSelectInput(display_.get(), chosen, StructureNotifyMask | PropertyChangeMask);
    // Without the notices a kept origin would go stale unseen, so this answer serves once.
    if (trap.failed()) return origin;
    // Takes its own reference, as lastWindow_ may move on to another window while this one is
    // kept.
    kept_ = KeptOrigin{static_cast<AtspiAccessible*>(g_object_ref(window)), chosen, *origin};
    return origin;
}

// `keep`: the answer stands for the window until it moves; not for one worked out without the
// accessible window (its size tells the margins a toolkit keeps unsaid).
std::optional<Point> WindowRelativeExtents::readOrigin(AtspiAccessible* object, AtspiAccessible* window, bool& keep,
                                                       Window& chosenWindow) {
    GError* error = nullptr;
    const pid_t pid = atspi_accessible_get_process_id(object, &error);
    // GLib wants the error pointer null before each call that may set it, hence the clearing after
    // every one.
    g_clear_error(&error);
    if (pid <= 0) return std::nullopt;

    std::string title;
    std::optional<Size> size;
    if (window) {
        gchar* name = atspi_accessible_get_name(window, &error);
        g_clear_error(&error);
        if (name) title = name;
        g_free(name);
        if (AtspiComponent* component = atspi_accessible_get_component_iface(window)) {
            if (AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, &error)) {
                // An empty size must not reach the margin sum: a width of 0 in an X window 150
                // wide would pass for a margin of 75.
                if (!error && rect->width > 0 && rect->height > 0)
                    size = Size{double(rect->width), double(rect->height)};
                g_free(rect);
            }
            g_clear_error(&error);
            g_object_unref(component);
        }
    }

    Display* display = display_.get();
    const auto active = x11::activeWindow(display);
    std::optional<Window> chosen;
    if (active) {
        const auto activePid = x11::cardinal(display, *active, "_NET_WM_PID");
        // Settles the common case without describing every client window. An active window that
        // states no process id falls through to the search.
        if (activePid && ProcessId(*activePid) == ProcessId(pid)) chosen = active;
    }
    if (!chosen) {
        std::vector<x11::ClientWindow> clients;
        for (const Window client : x11::clientsFrontToBack(display).value_or(std::vector<Window>{}))
            clients.push_back(x11::describe(display, client));
        chosen = windowOfProcess(clients, ProcessId(pid), active, title);
    }
    if (!chosen) return std::nullopt;

    x11::ErrorTrap trap(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, *chosen, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes' own x and y are relative to the parent, often the window manager's frame, so
    // the corner is translated to the root instead.
    XTranslateCoordinates(display, *chosen, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    std::optional<std::array<double, 4>> frameExtents;
    // Any other number of items counts as absent, and the margins then come from the size
    // difference.
    if (const auto extents = x11::cardinals(display, *chosen, "_GTK_FRAME_EXTENTS"); extents && extents->size() == 4)
        frameExtents = std::array<double, 4>{double((*extents)[0]), double((*extents)[1]), double((*extents)[2]),
                                             double((*extents)[3])};
    // The window may have closed between these reads; one failure discards them all rather than
    // mixing good values with zeros.
    if (trap.failed()) return std::nullopt;
    // With neither frame extents nor a size the margins are unknown: the bare client corner is
    // returned, but asked for afresh next time.
    keep = window && (frameExtents || size);
    chosenWindow = *chosen;
    return contentOriginOf(Rect{double(x), double(y), double(attributes.width), double(attributes.height)},
                           frameExtents, size);
}

}  // namespace murmurelle
