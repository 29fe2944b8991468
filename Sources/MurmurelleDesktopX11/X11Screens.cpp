#include "MurmurelleDesktopX11/X11Screens.h"

#include "MurmurelleDesktopX11/X11Display.h"
#include "MurmurelleDesktopX11/XSettings.h"

#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace murmurelle {

// The screens are asked at every pass that places a ghost: they are read once and kept until the root
// window says its size or its work area changed, which the connection learns from the events already
// waiting on it, without a round trip. Those are looked at a few times a second, not at every pass (each
// look is a read from the socket); a kept answer is read again after a while all the same.
constexpr auto kEventsLookedAtEvery = std::chrono::milliseconds(250);
constexpr auto kLongestKept = std::chrono::seconds(5);

struct X11Screens::Connection {
    std::mutex mutex;
    x11::DisplayPtr display;
    Atom workArea = 0;
    std::optional<Screen> kept;
    std::chrono::steady_clock::time_point keptAt;
    std::chrono::steady_clock::time_point eventsLookedAt;

    // True when an event that came in since the last read changes the answer.
    bool changedSinceRead() {
        Display* d = display.get();
        bool changed = false;
        while (XEventsQueued(d, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == ConfigureNotify || (event.type == PropertyNotify && event.xproperty.atom == workArea))
                changed = true;
        }
        return changed;
    }
};

std::unique_ptr<X11Screens> X11Screens::open() {
    auto connection = std::make_unique<Connection>();
    connection->display = x11::openDisplay();
    if (!connection->display) return nullptr;
    Display* d = connection->display.get();
    connection->workArea = XInternAtom(d, "_NET_WORKAREA", False);
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask | StructureNotifyMask);
    XFlush(d);
    return std::unique_ptr<X11Screens>(new X11Screens(std::move(connection)));
}

X11Screens::X11Screens(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
X11Screens::~X11Screens() = default;

std::vector<Screen> X11Screens::screens() {
    std::lock_guard lock(connection_->mutex);
    Display* d = connection_->display.get();
    const auto now = std::chrono::steady_clock::now();
    if (connection_->kept && now - connection_->eventsLookedAt < kEventsLookedAtEvery) return {*connection_->kept};
    // Every waiting event is taken in, kept answer or not: none piles up on the connection.
    connection_->eventsLookedAt = now;
    const bool changed = connection_->changedSinceRead();
    if (connection_->kept && !changed && now - connection_->keptAt < kLongestKept) return {*connection_->kept};
    const int number = DefaultScreen(d);
    Screen screen;
    screen.frame = Rect{0, 0, double(DisplayWidth(d, number)), double(DisplayHeight(d, number))};
    screen.visibleFrame = screen.frame;
    if (const auto area = x11::cardinals(d, DefaultRootWindow(d), "_NET_WORKAREA"); area && area->size() >= 4)
        screen.visibleFrame =
            Rect{double(long((*area)[0])), double(long((*area)[1])), double((*area)[2]), double((*area)[3])};
    connection_->kept = screen;
    connection_->keptAt = now;
    return {screen};
}

std::optional<Screen> X11Screens::mainScreen() {
    auto list = screens();
    if (list.empty()) return std::nullopt;
    return list.front();
}

bool X11Screens::hasCompositor() {
    std::lock_guard lock(connection_->mutex);
    return x11::compositing(connection_->display.get());
}

bool X11Screens::prefersReducedMotion() {
    {
        std::lock_guard lock(connection_->mutex);
        if (const auto animations = x11::xsettingsInteger(connection_->display.get(), "Gtk/EnableAnimations"))
            return *animations == 0;
    }
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) return false;
    bool reduced = false;
    if (g_settings_schema_has_key(schema, "enable-animations")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        reduced = !g_settings_get_boolean(settings, "enable-animations");
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return reduced;
}

}  // namespace murmurelle
