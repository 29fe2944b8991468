/*
 * Asks the accessibility bus, from outside the host, whether a given process shows a focused text
 * field. It gets that bus's address over the session bus, opens a connection of its own, finds the
 * application by process id among the registry's children and searches its tree. Each query sent
 * through call blocks for up to the limit, so a whole search can last many times that long. A
 * query that fails counts as a missing answer, and the result tells how far the search got.
 */
#include "AccessibleField.h"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

namespace murmurelle::testing {
namespace {

using Node = std::pair<std::string, std::string>;  // bus name, object path

// Returns a reply the caller must unref, or null on any failure. A floating `arguments` is
// consumed by the call, and null stands for a method without parameters.
GVariant* call(GDBusConnection* bus, const Node& node, const char* interface, const char* method, GVariant* arguments,
               const char* replyType, std::chrono::milliseconds limit) {
    GError* error = nullptr;
    // GDBus turns a reply of another type into an error, so callers can unpack a non-null reply
    // without checking its signature.
    GVariant* reply = g_dbus_connection_call_sync(bus, node.first.c_str(), node.second.c_str(), interface, method,
                                                  arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                  int(limit.count()), nullptr, &error);
    if (error) g_error_free(error);
    return reply;
}

std::vector<Node> childrenOf(GDBusConnection* bus, const Node& node, std::chrono::milliseconds limit) {
    std::vector<Node> children;
    GVariant* reply = call(bus, node, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))", limit);
    if (!reply) return children;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(so))", &iter);
    const gchar* name = nullptr;
    // The & formats lend pointers into the reply, so the strings are copied into the vector before
    // the reply is released below.
    const gchar* path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) children.emplace_back(name, path);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return children;
}

bool isFocused(GDBusConnection* bus, const Node& node, std::chrono::milliseconds limit) {
    GVariant* reply = call(bus, node, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)", limit);
    if (!reply) return false;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(au)", &iter);
    // The states come as 32-bit words. ATSPI_STATE_FOCUSED is below 32, so its bit lies in the
    // first word and the others need not be read.
    guint32 low = 0;
    const bool any = g_variant_iter_next(iter, "u", &low);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return any && (low & (1u << ATSPI_STATE_FOCUSED)) != 0;
}

bool offersText(GDBusConnection* bus, const Node& node, std::chrono::milliseconds limit) {
    GVariant* reply = call(bus, node, "org.a11y.atspi.Accessible", "GetInterfaces", nullptr, "(as)", limit);
    if (!reply) return false;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    bool text = false;
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name))
        if (std::string(name) == "org.a11y.atspi.Text") text = true;
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return text;
}

// The hosts' windows are a few levels deep: a window, perhaps a filler, the field.
bool hasFocusedText(GDBusConnection* bus, const Node& node, int depth, std::chrono::milliseconds limit) {
    // Focus is asked first, so the interfaces are fetched only for a focused node. A focused node
    // without text does not end the search: its children are still visited.
    if (isFocused(bus, node, limit) && offersText(bus, node, limit)) return true;
    // The node itself has been examined by now, so a depth of 0 means this node and none below it.
    if (depth == 0) return false;
    for (const Node& child : childrenOf(bus, node, limit))
        if (hasFocusedText(bus, child, depth - 1, limit)) return true;
    return false;
}

// Returns a connection that the caller must close and unref, or null when any step fails.
GDBusConnection* accessibilityBus(std::chrono::milliseconds limit) {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    if (!session) return nullptr;
    GVariant* reply =
        call(session, {"org.a11y.Bus", "/org/a11y/bus"}, "org.a11y.Bus", "GetAddress", nullptr, "(s)", limit);
    // The session connection is shared within the process, so only this reference is dropped and
    // the connection is not closed.
    g_object_unref(session);
    if (!reply) return nullptr;
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    // g_error_free leaves the pointer as it was, and GLib expects a null error on entry.
    error = nullptr;
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address,
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    // `address` points into the reply, so the reply has to outlive the connection attempt.
    g_variant_unref(reply);
    if (error) g_error_free(error);
    return bus;
}

}  // namespace

// The result moves from applicationMissing to noFocusedText once the process is found, and to
// shown once a field is. noBus means the search could not begin.
FocusedTextOnTheBus focusedTextOnTheBus(pid_t pid, std::chrono::milliseconds limit) {
    GDBusConnection* bus = accessibilityBus(limit);
    if (!bus) return FocusedTextOnTheBus::noBus;
    auto found = FocusedTextOnTheBus::applicationMissing;
    for (const Node& app : childrenOf(bus, {"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"}, limit)) {
        // The registry gives bus names, not processes, so the bus itself is asked who owns each
        // name.
        GVariant* reply = call(bus, {"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", g_variant_new("(s)", app.first.c_str()), "(u)", limit);
        // An application may have left the bus since the list was read; it is passed over.
        if (!reply) continue;
        guint32 owner = 0;
        g_variant_get(reply, "(u)", &owner);
        g_variant_unref(reply);
        if (pid_t(owner) != pid) continue;
        // The loop goes on after an application without focused text, since one process can own
        // several connections.
        found = FocusedTextOnTheBus::noFocusedText;
        if (hasFocusedText(bus, app, 5, limit)) {
            found = FocusedTextOnTheBus::shown;
            break;
        }
    }
    // Leaving the loop with break rather than return brings each outcome through here, where the
    // private connection is closed and released.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return found;
}

}  // namespace murmurelle::testing
