// The element table: handles given out for the nodes of the bus, and what is kept of each node and its
// process (role, process id, toolkit). On the dispatcher thread.

#include "MurmurelleDesktopX11/AtspiBackend.h"
#include "MurmurelleDesktopX11/AtspiConnectionWatch.h"
#include "MurmurelleDesktopX11/ToolkitFontSizes.h"

#include <dbus/dbus.h>

#include <cstring>

namespace murmurelle {
namespace atspi_backend {

AXError errorOf(GError*& error) {
    if (!error) return AXError::success;
    // libatspi speaks libdbus: a host that did not answer in time shows only in the message.
    const bool timeout =
        error->message && (std::strstr(error->message, "imeout") || std::strstr(error->message, "NoReply") ||
                           std::strstr(error->message, "did not receive a reply"));
    g_clear_error(&error);
    return timeout ? AXError::cannotComplete : AXError::invalidUIElement;
}

// libatspi reads a property without passing the bus's error on: a host that did not answer in time
// reads as an empty text or a caret at -1, which the field's copy would take for the host's word. The
// same question asked here keeps the error.
std::optional<int> textProperty(AtspiText* text, const char* name, std::chrono::milliseconds limit, AXError& why) {
    const AtspiObject* object = ATSPI_OBJECT(text);
    const AtspiApplication* app = object ? object->app : nullptr;
    if (!app || !app->bus || !app->bus_name || !object->path) {
        why = AXError::invalidUIElement;
        return std::nullopt;
    }
    DBusMessage* message = dbus_message_new_method_call(app->bus_name, object->path, DBUS_INTERFACE_PROPERTIES, "Get");
    if (!message) {
        why = AXError::failure;
        return std::nullopt;
    }
    const char* interface = "org.a11y.atspi.Text";
    dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(app->bus, message, int(limit.count()), &error);
    dbus_message_unref(message);
    if (!reply) {
        const bool late =
            dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY) || dbus_error_has_name(&error, DBUS_ERROR_TIMEOUT);
        dbus_error_free(&error);
        why = late ? AXError::cannotComplete : AXError::invalidUIElement;
        return std::nullopt;
    }
    std::optional<int> value;
    DBusMessageIter iter, variant;
    if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&iter, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT32) {
            dbus_int32_t read = 0;
            dbus_message_iter_get_basic(&variant, &read);
            value = int(read);
        }
    }
    dbus_message_unref(reply);
    if (!value) why = AXError::failure;
    return value;
}

std::string takeString(gchar* s) {
    std::string result = s ? s : "";
    g_free(s);
    return result;
}

bool isTextRole(AtspiRole role) {
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT || role == ATSPI_ROLE_TEXT ||
           role == ATSPI_ROLE_DOCUMENT_TEXT || role == ATSPI_ROLE_PARAGRAPH || role == ATSPI_ROLE_SPIN_BUTTON ||
           role == ATSPI_ROLE_EDITBAR || role == ATSPI_ROLE_TERMINAL;
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    if (!states) return false;
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

}  // namespace atspi_backend

using namespace atspi_backend;
using Impl = AtspiAccessibility::Impl;

AXElement Impl::handleOf(AtspiAccessible* object) {
    if (!object) return {};
    if (const auto it = ids.find(object); it != ids.end()) return makeHandle(Kind::object, it->second);
    const auto id = nextId++;
    watchConnectionOf(object);
    g_object_ref(object);
    objects.emplace(id, object);
    ids.emplace(object, id);
    return makeHandle(Kind::object, id);
}

AtspiAccessible* Impl::objectOf(const AXElement& element) {
    if (kindOf(element) == Kind::object) {
        const auto it = objects.find(idOf(element));
        return it == objects.end() ? nullptr : it->second;
    }
    if (kindOf(element) == Kind::application) return applicationNode(ProcessId(idOf(element)));
    return nullptr;
}

// Owned by the registry's cache: not to be unreffed by the caller. Found once per process: the
// search asks the bus for the process of every application there is.
AtspiAccessible* Impl::applicationNode(ProcessId pid) {
    if (const auto known = applicationNodes.find(pid); known != applicationNodes.end()) return known->second;
    AtspiAccessible* found = findApplicationNode(pid);
    if (found) applicationNodes.emplace(pid, found);
    return found;
}

AtspiAccessible* Impl::findApplicationNode(ProcessId pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    AtspiAccessible* found = nullptr;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    for (int i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        g_clear_error(&error);
        if (!app) continue;
        if (ProcessId(atspi_accessible_get_process_id(app, &error)) == pid) {
            const AXElement handle = handleOf(app);
            found = objects.at(idOf(handle));
        }
        g_clear_error(&error);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

std::optional<AtspiRole> Impl::roleOf(AtspiAccessible* object, AXError& why) {
    if (const auto known = roles.find(object); known != roles.end()) return known->second;
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    if (error) {
        why = errorOf(error);
        return std::nullopt;
    }
    if (ids.contains(object)) roles[object] = role;
    return role;
}

std::optional<ProcessId> Impl::pidOf(AtspiAccessible* object) {
    const AtspiApplication* app = ATSPI_OBJECT(object)->app;
    const std::string busName = app && app->bus_name ? app->bus_name : "";
    if (!busName.empty()) {
        if (const auto known = pidsByBusName.find(busName); known != pidsByBusName.end()) return known->second;
    }
    GError* error = nullptr;
    const auto pid = atspi_accessible_get_process_id(object, &error);
    if (error) {
        g_clear_error(&error);
        return std::nullopt;
    }
    if (!busName.empty()) pidsByBusName[busName] = ProcessId(pid);
    return ProcessId(pid);
}

// The toolkit a node's program is drawn with, asked once per process: Qt answers it only on its
// application node. A program that names none is asked again next time.
Impl::Toolkit Impl::toolkitOf(AtspiAccessible* object) {
    const auto pid = pidOf(object).value_or(0);
    if (const auto it = toolkits.find(pid); it != toolkits.end()) return it->second;
    GError* error = nullptr;
    AtspiAccessible* app = atspi_accessible_get_application(object, &error);
    g_clear_error(&error);
    AtspiAccessible* node = app ? app : object;
    Toolkit toolkit;
    toolkit.name = takeString(atspi_accessible_get_toolkit_name(node, &error));
    g_clear_error(&error);
    if (!toolkit.name.empty()) {
        toolkit.version = takeString(atspi_accessible_get_toolkit_version(node, &error));
        g_clear_error(&error);
        toolkits[pid] = toolkit;
    }
    if (app) g_object_unref(app);
    return toolkit;
}

OffsetUnit Impl::unitOf(AtspiAccessible* object) {
    return offsetUnitOfToolkit(toolkitOf(object).name);
}

double Impl::textDpiOf(AtspiAccessible* object) {
    const Toolkit toolkit = toolkitOf(object);
    return toolkitTextDpi(toolkit.name, toolkit.version, resourceDpi, screenDpi);
}

ExtentsFrame Impl::frameOf(AtspiAccessible* object) {
    const Toolkit toolkit = toolkitOf(object);
    return windowRelative.frameOf(object, toolkit.name, toolkit.version,
                                  [this](AtspiAccessible* node) { return windowOf(node); });
}

// The top-level window: the ancestor whose parent is the application (a Qt window's role is
// filler, not frame). A new reference.
AtspiAccessible* Impl::windowOf(AtspiAccessible* object) {
    GError* error = nullptr;
    AtspiAccessible* node = static_cast<AtspiAccessible*>(g_object_ref(object));
    for (int depth = 0; depth < 64; ++depth) {
        AtspiAccessible* parent = atspi_accessible_get_parent(node, &error);
        g_clear_error(&error);
        if (!parent) break;
        const AtspiRole role = atspi_accessible_get_role(parent, &error);
        g_clear_error(&error);
        if (role == ATSPI_ROLE_APPLICATION || role == ATSPI_ROLE_DESKTOP_FRAME) {
            g_object_unref(parent);
            return node;
        }
        g_object_unref(node);
        node = parent;
    }
    g_object_unref(node);
    return nullptr;
}

// At the dispatcher's end, on its thread: libatspi's objects go with the thread that used them.
void Impl::releaseElements() {
    if (listener) {
        for (const char* type : eventTypes()) atspi_event_listener_deregister(listener, type, nullptr);
        g_object_unref(listener);
        listener = nullptr;
    }
    if (focused) g_object_unref(focused);
    focused = nullptr;
    copy = {};
    roles.clear();
    applicationNodes.clear();
    ids.clear();
    for (auto& [id, object] : objects) g_object_unref(object);
    objects.clear();
}

}  // namespace murmurelle
