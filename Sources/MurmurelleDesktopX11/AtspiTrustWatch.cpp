/*
 * Listens on the session bus for two signs that the accessibility bus may have changed, and raises
 * the caller's flag on either. The flag carries no answer; checkTrust gets that by asking, and may
 * wait while it does.
 */
#include "MurmurelleDesktopX11/AtspiTrustWatch.h"

#include "MurmurelleDesktopX11/AccessibilityBus.h"
#include "MurmurelleDesktopX11/AtspiBackend.h"

#include <gio/gio.h>

namespace murmurelle {
namespace atspi_backend {

// Without a session bus the object stays inert: nothing is subscribed and the destructor returns
// at once.
TrustWatch::TrustWatch(std::atomic<bool>& due) : due_(due) {
    GError* error = nullptr;
    session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (!session_) return;
    // A lambda without captures converts to the C callback, so the object's address travels as
    // user data and must stay valid until both subscriptions are removed.
    const auto changed = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                            gpointer self) { static_cast<TrustWatch*>(self)->due_ = true; };
    owner_ = g_dbus_connection_signal_subscribe(session_, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                "NameOwnerChanged", "/org/freedesktop/DBus", "org.a11y.Bus",
                                                G_DBUS_SIGNAL_FLAGS_NONE, changed, this, nullptr);
    status_ = g_dbus_connection_signal_subscribe(session_, "org.a11y.Bus", "org.freedesktop.DBus.Properties",
                                                 "PropertiesChanged", "/org/a11y/bus", "org.a11y.Status",
                                                 G_DBUS_SIGNAL_FLAGS_NONE, changed, this, nullptr);
}

TrustWatch::~TrustWatch() {
    if (!session_) return;
    if (owner_) g_dbus_connection_signal_unsubscribe(session_, owner_);
    if (status_) g_dbus_connection_signal_unsubscribe(session_, status_);
    // The session connection is shared within the process and can outlive this reference, so
    // dropping it would not end the subscriptions.
    g_object_unref(session_);
}

}  // namespace atspi_backend

// Two calls on the session bus (not the accessibility bus libatspi speaks): any thread that may wait.
bool AtspiAccessibility::Impl::checkTrust() {
    MURMURELLE_CHECK_MAY_WAIT("AT-SPI trust check on the session bus");
    const auto limit = std::chrono::milliseconds(timeoutMillis.load());
    const bool answers = accessibility_bus::answers(limit);
    if (answers) accessibility_bus::enable(limit);
    trusted = answers ? 1 : 0;
    return answers;
}

}  // namespace murmurelle
