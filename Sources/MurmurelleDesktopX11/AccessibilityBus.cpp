#include "MurmurelleDesktopX11/AccessibilityBus.h"

#include <gio/gio.h>

namespace murmurelle::accessibility_bus {
namespace {

GDBusConnection* sessionBus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    return bus;
}

}  // namespace

bool answers(std::chrono::milliseconds limit) {
    return address(limit).has_value();
}

std::optional<std::string> address(std::chrono::milliseconds limit) {
    GDBusConnection* bus = sessionBus();
    if (!bus) return std::nullopt;
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, int(limit.count()), nullptr, &error);
    std::optional<std::string> found;
    if (reply) {
        const gchar* address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        if (address && *address) found = address;
        g_variant_unref(reply);
    }
    if (error) g_error_free(error);
    g_object_unref(bus);
    return found;
}

bool enable(std::chrono::milliseconds limit) {
    GDBusConnection* bus = sessionBus();
    if (!bus) return false;
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                                    g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, int(limit.count()), nullptr, &error);
    const bool ok = reply != nullptr;
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    g_object_unref(bus);
    return ok;
}

}  // namespace murmurelle::accessibility_bus
