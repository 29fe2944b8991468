#include "MurmurelleDesktopX11/AtspiAccessibility.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleDesktopX11/AccessibilityBus.h"
#include "MurmurelleDesktopX11/ActiveWindowOwner.h"
#include "MurmurelleDesktopX11/ToolkitFontSizes.h"
#include "MurmurelleDesktopX11/ToolkitOffsets.h"
#include "MurmurelleDesktopX11/WindowRelativeExtents.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <gio/gio.h>
// Xlib's macros (None, Bool, Status...) come after the GLib headers.
#include "MurmurelleDesktopX11/X11Display.h"
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;

// The walk at start gives up past this many nodes: a tree walk costs milliseconds a level.
constexpr int walkBudget = 2000;
// GTK reports its field's focus lost and found again around every key another client grabs: a loss
// counts once it lasted this long without the field taking the focus back.
constexpr auto focusLossGrace = 250ms;
// What is kept of the focused field lasts until the bus's change events say otherwise: an idle field
// costs its host nothing. Every so often one small call checks the host's character count and caret
// against the copy, so that a host whose event went astray is read again soon enough. Names and roles
// come with events too, but not from every toolkit: they are read again after a while. The geometry
// has no events on the bus (a window moves, a view scrolls, silently): it is measured again after any
// key or button the user presses (a wheel's notch is a button), after the active window moves, and
// otherwise after a while, for a view that scrolls by itself.
constexpr auto copyCheckInterval = 2s;
constexpr auto steadyCopyLifetime = 10s;
constexpr auto geometryCopyLifetime = 2s;

enum class Kind : std::uint64_t { systemWide = 1, application = 2, object = 3 };
AXElement makeHandle(Kind kind, std::uint64_t id) { return {(std::uint64_t(kind) << 56) | (id & 0x00FF'FFFF'FFFF'FFFFull)}; }
Kind kindOf(const AXElement& e) { return Kind(e.handle >> 56); }
std::uint64_t idOf(const AXElement& e) { return e.handle & 0x00FF'FFFF'FFFF'FFFFull; }

AXResult answer(AXValue value) { return {AXError::success, std::move(value)}; }
AXResult failed(AXError error) { return {error, std::nullopt}; }

// One GError's meaning for the caller; frees it.
AXError errorOf(GError*& error) {
    if (!error) return AXError::success;
    // libatspi speaks libdbus: a host that did not answer in time shows only in the message.
    const bool timeout = error->message && (std::strstr(error->message, "imeout") || std::strstr(error->message, "NoReply") ||
                                            std::strstr(error->message, "did not receive a reply"));
    g_clear_error(&error);
    return timeout ? AXError::cannotComplete : AXError::invalidUIElement;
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

std::string axRoleOf(AtspiRole role, bool multiLine) {
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON:
    case ATSPI_ROLE_EDITBAR:
        return multiLine ? "AXTextArea" : "AXTextField";
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_TERMINAL:
        return multiLine ? "AXTextArea" : "AXTextField";
    case ATSPI_ROLE_COMBO_BOX: return "AXComboBox";
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG: return "AXWindow";
    case ATSPI_ROLE_APPLICATION: return "AXApplication";
    case ATSPI_ROLE_PUSH_BUTTON: return "AXButton";
    case ATSPI_ROLE_LABEL: return "AXStaticText";
    case ATSPI_ROLE_DOCUMENT_WEB: return "AXWebArea";
    default: return "AXGroup";
    }
}

struct ObserverShared {
    ProcessId pid = 0;
    AXObserverCallback callback;
    std::atomic<bool> alive{true};
    std::set<std::pair<std::uint64_t, std::string>> registrations;  // under the backend's lock
};

}  // namespace

struct AtspiAccessibility::Impl : std::enable_shared_from_this<AtspiAccessibility::Impl> {
    Executor& main;
    const ProcessId ownPid = ProcessId(getpid());
    std::recursive_mutex mutex;  // every libatspi call
    GMainContext* context = nullptr;
    AtspiEventListener* listener = nullptr;
    std::atomic<std::int64_t> timeoutMillis{1500};
    std::atomic<bool> stopping{false};
    std::atomic<int> trusted{-1};  // -1: not asked yet; then asked again when the session bus says it changed
    std::atomic<bool> trustCheckDue{false};
    std::thread dispatcher;

    // Handles: one id per node, kept (with a reference) for the backend's life.
    std::map<std::uint64_t, AtspiAccessible*> objects;
    std::map<AtspiAccessible*, std::uint64_t> ids;
    std::uint64_t nextId = 1;
    AtspiAccessible* focused = nullptr;  // a reference of its own
    // Whether the focused node's own focused descendant was looked for (see readApplication).
    bool focusDescentTried = false;
    std::optional<ProcessId> focusedPid;
    std::optional<std::chrono::steady_clock::time_point> focusLostAt;
    // Without it (no X server) the last focus event is all there is to go on.
    std::unique_ptr<x11::ActiveWindowOwner> activeWindow;
    // The desktop's Xft.dpi and the screen's own resolution, for the font sizes the toolkits give in
    // points: each toolkit turns them into pixels its own way (toolkitTextDpi).
    std::optional<double> resourceDpi;
    double screenDpi = 96.0;
    // The toolkit each process is drawn with: its name and version decide the offset unit and the
    // resolution of its font sizes.
    struct Toolkit {
        std::string name;
        std::string version;
    };
    std::map<ProcessId, Toolkit> toolkits;
    WindowRelativeExtents windowRelative;
    std::map<ProcessId, AtspiAccessible*> applicationNodes;  // held by `objects`
    // Asking a node's process is a call on the bus daemon each time: it is asked once per connection
    // (a unique name is never given again while the bus lives).
    std::map<std::string, ProcessId> pidsByBusName;
    // libatspi asks the host for a role at every call unless its own cache runs, which it does only
    // under its own main loop: the roles of the nodes we hold, until a property change of the node.
    std::map<AtspiAccessible*, AtspiRole> roles;

    // The focused field as last read: each pass reads it many times over (its text for every offset
    // conversion), and an idle field costs the host nothing when the copy answers.
    struct FontCopy {
        std::string family;
        double size = 0;
    };
    // A field's text as read, with its offsets in the toolkit's unit.
    struct HeldText {
        HeldText(std::u16string text, OffsetUnit unit) : value(std::move(text)), offsets(value, unit) {}
        std::u16string value;
        ToolkitOffsetMap offsets;
    };
    struct FieldCopy {
        std::chrono::steady_clock::time_point checkedAt;
        std::chrono::steady_clock::time_point steadyReadAt;
        std::chrono::steady_clock::time_point geometryReadAt;
        std::shared_ptr<const HeldText> value;  // shared with the reads that use it: never copied whole
        OffsetUnit unit = OffsetUnit::codePoint;
        std::optional<std::optional<AXRange>> selection;
        std::map<std::int64_t, std::optional<FontCopy>> fonts;  // by UTF-16 offset
        std::optional<std::map<std::string, std::string>> attributes;
        std::map<std::pair<std::int64_t, std::int64_t>, std::optional<Rect>> bounds;  // by toolkit range
        std::optional<std::optional<Rect>> extents;
        // What rarely changes while the field has the focus, of the field, its window and its
        // application: role, subrole, names, the focused window. Kept with the copy, by node.
        std::map<std::pair<AtspiAccessible*, std::string>, AXResult> steady;
    };
    FieldCopy copy;

    static bool isSteadyAttribute(std::string_view attribute) {
        return attribute == "AXRole" || attribute == "AXSubrole" || attribute == "AXTitle" || attribute == "AXHelp" ||
               attribute == "AXPlaceholderValue" || attribute == "AXFocusedWindow" || attribute == "AXWindow";
    }

    // `read()` of a steady attribute of `node`, answered from the focused field's copy while there is one.
    template <class Read>
    AXResult steadyRead(AtspiAccessible* node, std::string_view attribute, Read read) {
        if (!focused || !isSteadyAttribute(attribute)) return read();
        const std::pair<AtspiAccessible*, std::string> key{node, std::string(attribute)};
        if (FieldCopy* kept = copyOf(focused)) {
            if (const auto found = kept->steady.find(key); found != kept->steady.end()) return found->second;
        }
        AXResult result = read();
        // A host that ran out of time said nothing about the attribute.
        if (result.error != AXError::cannotComplete) {
            if (FieldCopy* kept = copyOf(focused)) kept->steady[key] = result;
        }
        return result;
    }

    // The copy when `object` is the focused field, aged out pieces dropped; nothing for any other node.
    FieldCopy* copyOf(AtspiAccessible* object) {
        if (!object || object != focused) return nullptr;
        const auto now = std::chrono::steady_clock::now();
        if (now - copy.steadyReadAt > steadyCopyLifetime) {
            copy.steady.clear();
            copy.attributes.reset();
            copy.steadyReadAt = now;
        }
        if (now - copy.geometryReadAt > geometryCopyLifetime) forgetGeometry();
        return &copy;
    }

    void forgetText() {
        copy.value.reset();
        copy.fonts.clear();
        forgetCaret();
    }
    void forgetGeometry() {
        copy.bounds.clear();
        copy.extents.reset();
        copy.geometryReadAt = std::chrono::steady_clock::now();
    }

    // A caret that moved may have scrolled the view: what was measured goes with it.
    void forgetCaret() {
        copy.selection.reset();
        copy.bounds.clear();
    }

    // What a node's name, role or attributes gave, once the host says one of them changed.
    void forgetSteady(AtspiAccessible* node) {
        std::erase_if(copy.steady, [node](const auto& entry) { return entry.first.first == node; });
        if (node == focused) copy.attributes.reset();
    }
    std::vector<std::weak_ptr<ObserverShared>> observers;

    explicit Impl(Executor& main) : main(main) {}

    // The lock of every call from outside, which on its way out wakes the dispatcher for what the
    // call's replies brought in.
    struct Locked {
        explicit Locked(Impl& impl) : impl(impl), lock(impl.mutex) {}
        ~Locked() { impl.wakeDispatcherForQueuedMessages(); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        Impl& impl;
        std::lock_guard<std::recursive_mutex> lock;
    };

    ~Impl() {
        if (listener) {
            for (const char* type : eventTypes()) atspi_event_listener_deregister(listener, type, nullptr);
            g_object_unref(listener);
        }
        if (focused) g_object_unref(focused);
        for (auto& [id, object] : objects) g_object_unref(object);
    }

    static std::vector<const char*> eventTypes() {
        return {"object:state-changed:focused", "object:text-changed:insert", "object:text-changed:delete",
                "object:text-caret-moved",      "object:text-selection-changed", "object:property-change",
                "object:attributes-changed"};
    }

    AXElement handleOf(AtspiAccessible* object) {
        if (!object) return {};
        if (const auto it = ids.find(object); it != ids.end()) return makeHandle(Kind::object, it->second);
        const auto id = nextId++;
        g_object_ref(object);
        objects.emplace(id, object);
        ids.emplace(object, id);
        return makeHandle(Kind::object, id);
    }

    AtspiAccessible* objectOf(const AXElement& element) {
        if (kindOf(element) == Kind::object) {
            const auto it = objects.find(idOf(element));
            return it == objects.end() ? nullptr : it->second;
        }
        if (kindOf(element) == Kind::application) return applicationNode(ProcessId(idOf(element)));
        return nullptr;
    }

    // Owned by the registry's cache: not to be unreffed by the caller. Found once per process: the
    // search asks the bus for the process of every application there is.
    AtspiAccessible* applicationNode(ProcessId pid) {
        if (const auto known = applicationNodes.find(pid); known != applicationNodes.end()) return known->second;
        AtspiAccessible* found = findApplicationNode(pid);
        if (found) applicationNodes.emplace(pid, found);
        return found;
    }

    AtspiAccessible* findApplicationNode(ProcessId pid) {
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

    std::optional<AtspiRole> roleOf(AtspiAccessible* object, AXError& why) {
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

    std::optional<ProcessId> pidOf(AtspiAccessible* object) {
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
    Toolkit toolkitOf(AtspiAccessible* object) {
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

    OffsetUnit unitOf(AtspiAccessible* object) { return offsetUnitOfToolkit(toolkitOf(object).name); }

    ExtentsFrame frameOf(AtspiAccessible* object) {
        const Toolkit toolkit = toolkitOf(object);
        return windowRelative.frameOf(object, toolkit.name, toolkit.version,
                                      [this](AtspiAccessible* node) { return windowOf(node); });
    }

    double textDpiOf(AtspiAccessible* object) {
        const Toolkit toolkit = toolkitOf(object);
        return toolkitTextDpi(toolkit.name, toolkit.version, resourceDpi, screenDpi);
    }

    bool hasState(AtspiAccessible* object, AtspiStateType state) {
        AtspiStateSet* states = atspi_accessible_get_state_set(object);
        if (!states) return false;
        const bool has = atspi_state_set_contains(states, state);
        g_object_unref(states);
        return has;
    }

    // The top-level window: the ancestor whose parent is the application (a Qt window's role is
    // filler, not frame). A new reference.
    AtspiAccessible* windowOf(AtspiAccessible* object) {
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

    void setFocused(AtspiAccessible* object) {
        if (object) g_object_ref(object);
        if (focused) g_object_unref(focused);
        focused = object;
        copy = {};
        copy.checkedAt = copy.steadyReadAt = copy.geometryReadAt = std::chrono::steady_clock::now();
        focusedPid = object ? pidOf(object) : std::nullopt;
        focusLostAt.reset();
        focusDescentTried = false;
    }

    bool focusLost() const {
        return focusLostAt && std::chrono::steady_clock::now() - *focusLostAt >= focusLossGrace;
    }

    // The last focused node, as long as it still holds the focus and its program owns the active
    // window: after the user went to a program that speaks no AT-SPI, no event says the field lost it.
    AtspiAccessible* currentFocus() const {
        if (!focused || !focusedPid || focusLost()) return nullptr;
        if (activeWindow && activeWindow->known() && activeWindow->pid() != focusedPid) return nullptr;
        return focused;
    }

    // The focused node under `node`, depth first, within the budget. A new reference.
    AtspiAccessible* findFocused(AtspiAccessible* node, int& budget) {
        if (--budget < 0) return nullptr;
        if (hasState(node, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(node));
        GError* error = nullptr;
        const int count = atspi_accessible_get_child_count(node, &error);
        g_clear_error(&error);
        for (int i = 0; i < count && budget > 0; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
            g_clear_error(&error);
            if (!child) continue;
            AtspiAccessible* found = findFocused(child, budget);
            g_object_unref(child);
            if (found) return found;
        }
        return nullptr;
    }

    // A browser whose window comes back to the front announces the focus of its window or page, not of
    // the field inside it that still holds the caret: the field is looked for once under that node.
    void descendToFocusedText() {
        if (!focused || focusDescentTried) return;
        focusDescentTried = true;
        AXError why = AXError::failure;
        const auto role = roleOf(focused, why);
        if (!role || isTextRole(*role)) return;
        int budget = walkBudget;
        if (AtspiAccessible* found = findFocusedText(focused, budget)) {
            setFocused(found);
            focusDescentTried = true;
            g_object_unref(found);
        }
    }

    // The focused text node strictly under `node`, depth first, within the budget. A new reference.
    AtspiAccessible* findFocusedText(AtspiAccessible* node, int& budget) {
        GError* error = nullptr;
        const int count = atspi_accessible_get_child_count(node, &error);
        g_clear_error(&error);
        for (int i = 0; i < count && --budget > 0; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
            g_clear_error(&error);
            if (!child) continue;
            const AtspiRole role = atspi_accessible_get_role(child, &error);
            g_clear_error(&error);
            AtspiAccessible* found = isTextRole(role) && hasState(child, ATSPI_STATE_FOCUSED)
                                         ? static_cast<AtspiAccessible*>(g_object_ref(child))
                                         : findFocusedText(child, budget);
            g_object_unref(child);
            if (found) return found;
        }
        return nullptr;
    }

    // Once, at start: the focused node of the application whose window is active.
    void walkForFocus() {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop) return;
        GError* error = nullptr;
        const int count = atspi_accessible_get_child_count(desktop, &error);
        g_clear_error(&error);
        int budget = walkBudget;
        for (int i = 0; i < count && budget > 0 && !focused; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
            g_clear_error(&error);
            if (!app) continue;
            if (pidOf(app) != ownPid) {
                const int windows = atspi_accessible_get_child_count(app, &error);
                g_clear_error(&error);
                for (int w = 0; w < windows && !focused; ++w) {
                    AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, &error);
                    g_clear_error(&error);
                    if (!window) continue;
                    if (hasState(window, ATSPI_STATE_ACTIVE)) {
                        if (AtspiAccessible* found = findFocused(window, budget)) {
                            setFocused(found);
                            g_object_unref(found);
                        }
                    }
                    g_object_unref(window);
                }
            }
            g_object_unref(app);
        }
        g_object_unref(desktop);
    }

    // On the dispatching thread, under the lock.
    void onEvent(AtspiEvent* event) {
        if (!event->source) return;
        const auto pid = pidOf(event->source);
        if (!pid || *pid == ownPid) return;
        std::string notification;
        const std::string_view type = event->type ? event->type : "";
        if (type.starts_with("object:state-changed:focused")) {
            if (event->detail1 != 1) {
                if (focused == event->source && !focusLostAt) focusLostAt = std::chrono::steady_clock::now();
                return;
            }
            // GTK repeats focus events around every grabbed key: the same node again is no change.
            if (focused == event->source) {
                focusLostAt.reset();
                return;
            }
            setFocused(event->source);
            notification = "AXFocusedUIElementChanged";
        } else if (type.starts_with("object:text-changed")) {
            if (event->source == focused) forgetText();
            notification = "AXValueChanged";
        } else if (type.starts_with("object:text-caret-moved") || type.starts_with("object:text-selection-changed")) {
            if (event->source == focused) forgetCaret();
            notification = "AXSelectedTextChanged";
        } else if (type.starts_with("object:property-change") || type.starts_with("object:attributes-changed")) {
            // A window's title, a field's name or role: read again at the next ask. Nothing to tell the
            // program, whose pass reads them anyway.
            forgetSteady(event->source);
            roles.erase(event->source);
            return;
        } else {
            return;
        }
        notify(*pid, handleOf(event->source), notification);
    }

    void notify(ProcessId pid, AXElement element, const std::string& notification) {
        const AXElement app = makeHandle(Kind::application, std::uint64_t(std::uint32_t(pid)));
        std::erase_if(observers, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : observers) {
            auto observer = weak.lock();
            if (!observer || observer->pid != pid) continue;
            const bool wanted = observer->registrations.contains({app.handle, notification}) ||
                                observer->registrations.contains({element.handle, notification});
            if (!wanted) continue;
            main.post([observer, element, notification] {
                if (observer->alive) observer->callback(element, notification);
            });
        }
    }

    static void eventCallback(AtspiEvent* event, void* data) {
        static_cast<Impl*>(data)->onEvent(event);
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    // Sleeps until the accessibility bus, the X server or another thread has something: an idle desktop
    // costs no wake-up at all. The bus's messages are dispatched through the main context libatspi
    // watches its connection from, one source a turn of the lock, so a reader waiting for the lock
    // gets in between two events; the poll itself runs unlocked.
    void dispatch() {
        if (!g_main_context_acquire(context)) return;
        g_main_context_push_thread_default(context);
        const auto trustWatches = watchTrust();
        std::vector<GPollFD> fds(16);
        while (!stopping) {
            gint priority = 0, timeout = -1, count = 0;
            {
                std::lock_guard lock(mutex);
                g_main_context_prepare(context, &priority);
                while ((count = g_main_context_query(context, priority, &timeout, fds.data(), gint(fds.size()))) >
                       gint(fds.size()) - 1)
                    fds.resize(std::size_t(count) + 1);
            }
            const int xFd = activeWindow ? activeWindow->connectionNumber() : -1;
            fds[std::size_t(count)] = GPollFD{xFd, xFd >= 0 ? gushort(G_IO_IN) : gushort(0), 0};
            g_poll(fds.data(), guint(count + (xFd >= 0 ? 1 : 0)), timeout);
            const bool xReady = xFd >= 0 && fds[std::size_t(count)].revents != 0;
            {
                std::lock_guard lock(mutex);
                if (g_main_context_check(context, priority, fds.data(), count)) g_main_context_dispatch(context);
                // A dispatch may leave messages in the connection's queue, where the next poll would not
                // see them until the bus sends something else.
                wakeDispatcherForQueuedMessages();
            }
            // Its own X connection: no lock held across its round trips.
            if (const auto changes = xReady ? activeWindow->refresh() : x11::ActiveWindowOwner::Changes{};
                changes.activeWindow || changes.screenMayHaveMoved) {
                std::lock_guard lock(mutex);
                if (changes.screenMayHaveMoved) forgetGeometry();
                // The field's program learns at once that its field no longer has the keyboard.
                if (changes.activeWindow && focused && focusedPid)
                    notify(*focusedPid, handleOf(focused), "AXFocusedUIElementChanged");
            }
            if (trustCheckDue.exchange(false)) checkTrust();
        }
        unwatchTrust(trustWatches);
        g_main_context_pop_thread_default(context);
        g_main_context_release(context);
    }

    // Ends the dispatcher's current or next sleep; any thread.
    void wakeDispatcher() { g_main_context_wakeup(context); }

    // Messages that a reader's call took in with its reply wait in the connection's queue, where no poll
    // sees them: the dispatcher is woken for them. Under the lock.
    void wakeDispatcherForQueuedMessages() {
        DBusConnection* bus = atspi_get_a11y_bus();
        if (bus && dbus_connection_get_dispatch_status(bus) == DBUS_DISPATCH_DATA_REMAINS) wakeDispatcher();
    }

    // Whether the accessibility bus answers changes when its launcher comes or goes on the session bus,
    // or when someone switches it off: the session bus says so, and the dispatcher asks again.
    struct TrustWatches {
        GDBusConnection* session = nullptr;
        guint owner = 0, status = 0;
    };
    TrustWatches watchTrust() {
        TrustWatches watches;
        GError* error = nullptr;
        watches.session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        g_clear_error(&error);
        if (!watches.session) return watches;
        const auto due = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                            gpointer self) { static_cast<Impl*>(self)->trustCheckDue = true; };
        watches.owner = g_dbus_connection_signal_subscribe(watches.session, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                           "NameOwnerChanged", "/org/freedesktop/DBus", "org.a11y.Bus",
                                                           G_DBUS_SIGNAL_FLAGS_NONE, due, this, nullptr);
        watches.status = g_dbus_connection_signal_subscribe(watches.session, "org.a11y.Bus", "org.freedesktop.DBus.Properties",
                                                            "PropertiesChanged", "/org/a11y/bus", "org.a11y.Status",
                                                            G_DBUS_SIGNAL_FLAGS_NONE, due, this, nullptr);
        return watches;
    }
    static void unwatchTrust(const TrustWatches& watches) {
        if (!watches.session) return;
        if (watches.owner) g_dbus_connection_signal_unsubscribe(watches.session, watches.owner);
        if (watches.status) g_dbus_connection_signal_unsubscribe(watches.session, watches.status);
        g_object_unref(watches.session);
    }

    // Two calls on the session bus (not the accessibility bus libatspi speaks): never under the lock.
    bool checkTrust() {
        const auto limit = std::chrono::milliseconds(timeoutMillis.load());
        const bool answers = accessibility_bus::answers(limit);
        if (answers) accessibility_bus::enable(limit);
        trusted = answers ? 1 : 0;
        return answers;
    }

    // --- Reads

    struct TextState {
        std::shared_ptr<const HeldText> held;
        const std::u16string& value;  // held->value
        const ToolkitOffsetMap& offsets;  // held->offsets
        OffsetUnit unit = OffsetUnit::codePoint;
        AtspiText* text = nullptr;  // a new reference
        FieldCopy* copy = nullptr;  // the focused field's, else nothing
    };

    std::optional<TextState> textOf(AtspiAccessible* object, AXError& error) {
        AtspiText* text = atspi_accessible_get_text_iface(object);
        if (!text) {
            error = AXError::attributeUnsupported;
            return std::nullopt;
        }
        FieldCopy* kept = copyOf(object);
        if (kept && kept->value && !stillMatches(*kept, text)) forgetText();
        if (kept && kept->value)
            return TextState{kept->value, kept->value->value, kept->value->offsets, kept->unit, text, kept};
        GError* gerror = nullptr;
        const std::string utf8 = takeString(atspi_text_get_text(text, 0, -1, &gerror));
        if (gerror) {
            error = errorOf(gerror);
            g_object_unref(text);
            return std::nullopt;
        }
        const OffsetUnit unit = unitOf(object);
        auto held = std::make_shared<const HeldText>(text::toUtf16(utf8), unit);
        TextState state{held, held->value, held->offsets, unit, text, kept};
        if (kept) {
            kept->value = held;
            kept->unit = unit;
            kept->checkedAt = std::chrono::steady_clock::now();
        }
        return state;
    }

    // Whether the host's character count and caret still agree with the copy; asked at most once a
    // `copyCheckInterval`, else taken for granted. A host that does not answer keeps its copy.
    bool stillMatches(FieldCopy& kept, AtspiText* text) {
        const auto now = std::chrono::steady_clock::now();
        if (now - kept.checkedAt < copyCheckInterval) return true;
        kept.checkedAt = now;
        GError* error = nullptr;
        const int count = atspi_text_get_character_count(text, &error);
        if (error) {
            g_clear_error(&error);
            return true;
        }
        if (count != kept.value->offsets.toolkitLength()) return false;
        if (kept.selection && *kept.selection) {
            const int caret = atspi_text_get_caret_offset(text, &error);
            if (error) {
                g_clear_error(&error);
                return true;
            }
            const AXRange& range = **kept.selection;
            const auto at = kept.value->offsets.utf16Offset(caret);
            if (at != range.location && at != range.location + range.length) kept.selection.reset();
        }
        return true;
    }

    std::optional<AXRange> selectionOf(const TextState& state) {
        if (state.copy && state.copy->selection) return *state.copy->selection;
        auto selection = readSelection(state);
        if (state.copy) state.copy->selection = selection;
        return selection;
    }

    std::optional<AXRange> readSelection(const TextState& state) {
        GError* error = nullptr;
        std::int64_t start = 0, end = 0;
        const int selections = atspi_text_get_n_selections(state.text, &error);
        g_clear_error(&error);
        if (selections > 0) {
            AtspiRange* range = atspi_text_get_selection(state.text, 0, &error);
            if (range) {
                start = range->start_offset;
                end = range->end_offset;
                g_free(range);
            }
            g_clear_error(&error);
        }
        if (end <= start) {
            const int caret = atspi_text_get_caret_offset(state.text, &error);
            if (error) {
                g_clear_error(&error);
                return std::nullopt;
            }
            start = end = caret;
        }
        const auto from = state.offsets.utf16Offset(start);
        const auto to = state.offsets.utf16Offset(end);
        return AXRange{from, to - from};
    }

    std::optional<Rect> extentsOf(AtspiAccessible* object) {
        FieldCopy* kept = copyOf(object);
        if (kept && kept->extents) return *kept->extents;
        auto extents = readExtents(object);
        if (kept) kept->extents = extents;
        return extents;
    }

    std::optional<Rect> readExtents(AtspiAccessible* object) {
        AtspiComponent* component = atspi_accessible_get_component_iface(object);
        if (!component) return std::nullopt;
        GError* error = nullptr;
        const ExtentsFrame frame = frameOf(object);
        AtspiRect* rect = atspi_component_get_extents(component, frame.type, &error);
        g_object_unref(component);
        g_clear_error(&error);
        return frame.rectOf(rect);
    }

    std::optional<std::string> attributeOf(AtspiAccessible* object, const char* name) {
        FieldCopy* kept = copyOf(object);
        if (!kept || !kept->attributes) {
            std::map<std::string, std::string> all;
            GError* error = nullptr;
            if (GHashTable* attributes = atspi_accessible_get_attributes(object, &error)) {
                GHashTableIter it;
                gpointer key = nullptr, value = nullptr;
                g_hash_table_iter_init(&it, attributes);
                while (g_hash_table_iter_next(&it, &key, &value))
                    if (key && value) all.emplace(static_cast<const char*>(key), static_cast<const char*>(value));
                g_hash_table_unref(attributes);
            }
            g_clear_error(&error);
            if (!kept) {
                const auto found = all.find(name);
                return found == all.end() || found->second.empty() ? std::nullopt : std::optional(found->second);
            }
            kept->attributes = std::move(all);
        }
        const auto found = kept->attributes->find(name);
        return found == kept->attributes->end() || found->second.empty() ? std::nullopt : std::optional(found->second);
    }

    // This bus has no role of its own for a search box: web engines and GTK 4 say it in the "xml-roles"
    // attribute; where a toolkit says nothing, the field's name or placeholder does.
    bool isSearchEntry(AtspiAccessible* object) {
        if (const auto roles = attributeOf(object, "xml-roles"); roles && roles->find("search") != std::string::npos)
            return true;
        GError* error = nullptr;
        std::string said = takeString(atspi_accessible_get_name(object, &error));
        g_clear_error(&error);
        if (const auto placeholder = attributeOf(object, "placeholder-text")) said += " " + *placeholder;
        const std::string lower = text::lowercased(said);
        for (const char* word : {"search", "cherch"})  // "Search…", "Rechercher", "Chercher"
            if (lower.find(word) != std::string::npos) return true;
        return false;
    }

    // The bounds of a stretch, in screen points. An empty stretch is the caret: GTK gives a zero-width
    // rectangle there, Qt nothing at the end of the text, where the previous character's right edge
    // stands in, else the field's own extents.
    std::optional<Rect> boundsOf(AtspiAccessible* object, const TextState& state, AXRange range) {
        const auto start = state.offsets.toolkitOffset(range.location);
        const auto end = state.offsets.toolkitOffset(range.location + range.length);
        if (state.copy) {
            if (const auto found = state.copy->bounds.find({start, end}); found != state.copy->bounds.end())
                return found->second;
        }
        auto bounds = readBounds(object, state, start, end);
        if (state.copy) state.copy->bounds[{start, end}] = bounds;
        return bounds;
    }

    std::optional<Rect> readBounds(AtspiAccessible* object, const TextState& state, std::int64_t start, std::int64_t end) {
        GError* error = nullptr;
        const ExtentsFrame frame = frameOf(object);
        const auto usable = [](const std::optional<Rect>& r) { return r && (r->width > 0 || r->height > 0); };
        // One character: its own extents, which agree with the caret's on both toolkits (Qt's range
        // extents of one character reach past it).
        if (end > start + 1) {
            auto rect = frame.rectOf(atspi_text_get_range_extents(state.text, int(start), int(end), frame.type, &error));
            g_clear_error(&error);
            if (usable(rect)) return rect;
        }
        auto rect = frame.rectOf(atspi_text_get_character_extents(state.text, int(start), frame.type, &error));
        g_clear_error(&error);
        if (usable(rect)) {
            if (end <= start) rect->width = 0;
            return rect;
        }
        if (start > 0) {
            auto previous = frame.rectOf(atspi_text_get_character_extents(state.text, int(start - 1), frame.type, &error));
            g_clear_error(&error);
            if (usable(previous)) return Rect{previous->maxX(), previous->y, 0, previous->height};
        }
        return extentsOf(object);
    }

    std::optional<AXFontRun> fontRunOf(const TextState& state, std::int64_t length, std::int64_t atUtf16, double dpi) {
        std::optional<FontCopy> font;
        if (const auto found = state.copy ? state.copy->fonts.find(atUtf16) : decltype(copy.fonts)::iterator();
            state.copy && found != state.copy->fonts.end()) {
            font = found->second;
        } else {
            font = readFont(state, atUtf16, dpi);
            if (state.copy) state.copy->fonts[atUtf16] = font;
        }
        if (!font) return std::nullopt;
        AXFontRun run;
        run.range = {0, length};
        run.fontName = font->family;
        run.pointSize = font->size;
        return run;
    }

    std::optional<FontCopy> readFont(const TextState& state, std::int64_t atUtf16, double dpi) {
        GError* error = nullptr;
        int from = 0, to = 0;
        GHashTable* run = atspi_text_get_attribute_run(state.text, int(state.offsets.toolkitOffset(atUtf16)),
                                                       TRUE, &from, &to, &error);
        g_clear_error(&error);
        if (!run) return std::nullopt;
        std::optional<FontCopy> result;
        const auto* family = static_cast<const char*>(g_hash_table_lookup(run, "family-name"));
        const char* size = static_cast<const char*>(g_hash_table_lookup(run, "size"));
        if (!size) size = static_cast<const char*>(g_hash_table_lookup(run, "font-size"));
        // Qt quotes a family name that holds a space.
        std::string_view name = family ? family : "";
        while (!name.empty() && (name.front() == '"' || name.front() == '\'')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == '"' || name.back() == '\'')) name.remove_suffix(1);
        if (!name.empty()) result = FontCopy{std::string(name), size ? screenSizeOfRun(size, dpi) : 0};
        g_hash_table_unref(run);
        return result;
    }

    // A password field's text never leaves the host (GTK would give bullets, Qt an empty string): only
    // where the caret is, how long the text is and where a range of it is drawn.
    static bool keptInHost(AtspiRole role, std::string_view attribute) {
        return role == ATSPI_ROLE_PASSWORD_TEXT && attribute != "AXSelectedTextRange" &&
               attribute != "AXNumberOfCharacters" && attribute != "AXBoundsForRange";
    }

    // The text of a field, as the copy holds it while the field has the focus: the same object until the
    // host's text changes.
    AXSharedText sharedTextOf(AtspiAccessible* object) {
        AXError why = AXError::failure;
        const auto role = roleOf(object, why);
        if (!role) return {why, nullptr};
        if (keptInHost(*role, "AXValue")) return {AXError::noValue, nullptr};
        auto state = textOf(object, why);
        if (!state) return {why, nullptr};
        g_object_unref(state->text);
        return {AXError::success, std::shared_ptr<const std::u16string>(state->held, &state->held->value)};
    }

    AXResult readObject(AtspiAccessible* object, std::string_view attribute) {
        GError* error = nullptr;
        AXError why = AXError::failure;
        const auto known = roleOf(object, why);
        if (!known) return failed(why);
        const AtspiRole role = *known;
        const bool secure = role == ATSPI_ROLE_PASSWORD_TEXT;

        if (attribute == "AXRole") {
            if (role == ATSPI_ROLE_APPLICATION) return answer(std::u16string(u"AXApplication"));
            const bool multiLine = isTextRole(role) && hasState(object, ATSPI_STATE_MULTI_LINE);
            return answer(text::toUtf16(axRoleOf(role, multiLine)));
        }
        if (attribute == "AXSubrole") {
            if (secure) return answer(std::u16string(u"AXSecureTextField"));
            if (isTextRole(role) && isSearchEntry(object)) return answer(std::u16string(u"AXSearchField"));
            return failed(AXError::noValue);
        }
        if (attribute == "AXTitle") {
            auto name = takeString(atspi_accessible_get_name(object, &error));
            if (error) return failed(errorOf(error));
            return name.empty() ? failed(AXError::noValue) : answer(text::toUtf16(name));
        }
        if (attribute == "AXHelp") {
            auto description = takeString(atspi_accessible_get_description(object, &error));
            if (error) return failed(errorOf(error));
            return description.empty() ? failed(AXError::noValue) : answer(text::toUtf16(description));
        }
        if (attribute == "AXPlaceholderValue") {
            const auto placeholder = attributeOf(object, "placeholder-text");
            return placeholder ? answer(text::toUtf16(*placeholder)) : failed(AXError::noValue);
        }
        if (attribute == "AXFocused") return answer(hasState(object, ATSPI_STATE_FOCUSED));
        if (attribute == "AXPosition" || attribute == "AXSize") {
            const auto rect = extentsOf(object);
            if (!rect) return failed(AXError::attributeUnsupported);
            return attribute == "AXPosition" ? answer(rect->origin()) : answer(rect->size());
        }
        if (attribute == "AXWindow") {
            AtspiAccessible* window = windowOf(object);
            if (!window) return failed(AXError::noValue);
            const AXElement handle = handleOf(window);
            g_object_unref(window);
            return answer(handle);
        }
        if (attribute == "AXValue" || attribute == "AXNumberOfCharacters" || attribute == "AXSelectedTextRange" ||
            attribute == "AXSelectedText") {
            if (keptInHost(role, attribute)) return failed(AXError::noValue);
            AXError why = AXError::failure;
            auto state = textOf(object, why);
            if (!state) return failed(why);
            AXResult result = failed(AXError::noValue);
            if (attribute == "AXValue") {
                result = answer(state->value);
            } else if (attribute == "AXNumberOfCharacters") {
                // The copy's length in UTF-16 units is the answer for any field whose text is read; the
                // host is asked only for a password field's, whose text stays with it.
                if (!secure) {
                    result = answer(std::int64_t(state->value.size()));
                } else {
                    const int count = atspi_text_get_character_count(state->text, &error);
                    result = error ? failed(errorOf(error)) : answer(std::int64_t(count));
                }
            } else if (const auto selection = selectionOf(*state)) {
                if (attribute == "AXSelectedTextRange") result = answer(*selection);
                else result = answer(state->value.substr(std::size_t(selection->location), std::size_t(selection->length)));
            }
            g_object_unref(state->text);
            return result;
        }
        return failed(AXError::attributeUnsupported);
    }

    // Replaces `range` (UTF-16) of the field by `typed` through its editable text, the caret after it.
    AXError replaceRange(const TextState& state, AtspiEditableText* editable, AXRange range, const std::u16string& typed) {
        GError* error = nullptr;
        const auto start = state.offsets.toolkitOffset(range.location);
        const auto end = state.offsets.toolkitOffset(range.location + range.length);
        if (end > start) atspi_editable_text_delete_text(editable, int(start), int(end), &error);
        if (!error && !typed.empty()) {
            const auto utf8 = text::fromUtf16(typed);
            atspi_editable_text_insert_text(editable, int(start), utf8.c_str(), int(insertLengthOf(typed, state.unit)),
                                            &error);
        }
        // Qt moves the caret past the insertion, GTK leaves it: put it there on both.
        if (!error) {
            const auto after = toolkitOffsetOf(typed, std::int64_t(typed.size()), state.unit);
            atspi_text_set_caret_offset(state.text, int(start + after), &error);
            g_clear_error(&error);
        }
        return error ? errorOf(error) : AXError::success;
    }

    AXResult readApplication(ProcessId pid, AtspiAccessible* app, std::string_view attribute) {
        if (attribute == "AXRole") return answer(std::u16string(u"AXApplication"));
        if (attribute == "AXTitle") return readObject(app, "AXTitle");
        if (attribute == "AXFocusedUIElement") {
            if (focused && focusedPid == pid && focusLost()) return failed(AXError::noValue);
            if (!focused || focusedPid != pid) {
                // A focus event can be missed (sent before the host's bridge knew of us): look once.
                int budget = walkBudget;
                AtspiAccessible* found = findFocused(app, budget);
                if (!found) return failed(AXError::noValue);
                setFocused(found);
                g_object_unref(found);
            }
            descendToFocusedText();
            return answer(handleOf(focused));
        }
        if (attribute == "AXFocusedWindow" || attribute == "AXMainWindow") {
            if (focused && pidOf(focused) == pid) {
                if (AtspiAccessible* window = windowOf(focused)) {
                    const AXElement handle = handleOf(window);
                    g_object_unref(window);
                    return answer(handle);
                }
            }
            GError* error = nullptr;
            const int count = atspi_accessible_get_child_count(app, &error);
            g_clear_error(&error);
            for (int i = 0; i < count; ++i) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(app, i, &error);
                g_clear_error(&error);
                if (!window) continue;
                const bool active = hasState(window, ATSPI_STATE_ACTIVE);
                const AXElement handle = active ? handleOf(window) : AXElement{};
                g_object_unref(window);
                if (active) return answer(handle);
            }
            return failed(AXError::noValue);
        }
        return failed(AXError::attributeUnsupported);
    }
};

std::unique_ptr<AtspiAccessibility> AtspiAccessibility::open(Executor& main) {
    if (!accessibility_bus::answers(2000ms)) return nullptr;
    accessibility_bus::enable(2000ms);
    if (atspi_init() > 1) return nullptr;
    auto impl = std::make_shared<Impl>(main);
    impl->context = g_main_context_new();
    atspi_set_main_context(impl->context);
    atspi_set_timeout(int(impl->timeoutMillis.load()), -1);
    impl->listener = atspi_event_listener_new(&Impl::eventCallback, impl.get(), nullptr);
    for (const char* type : Impl::eventTypes()) atspi_event_listener_register(impl->listener, type, nullptr);
    impl->activeWindow = x11::ActiveWindowOwner::open();
    if (auto display = x11::openDisplay()) {
        impl->resourceDpi = x11::resourceDpi(display.get());
        impl->screenDpi = x11::screenDpi(display.get());
    }
    impl->walkForFocus();
    impl->dispatcher = std::thread([raw = impl.get()] { raw->dispatch(); });
    return std::unique_ptr<AtspiAccessibility>(new AtspiAccessibility(std::move(impl)));
}

AtspiAccessibility::AtspiAccessibility(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

AtspiAccessibility::~AtspiAccessibility() {
    impl_->stopping = true;
    impl_->wakeDispatcher();
    impl_->dispatcher.join();
    // An observer still alive keeps the rest (its registrations read the lock) until it goes too.
}

AXElement AtspiAccessibility::systemWide() { return makeHandle(Kind::systemWide, 0); }

AXElement AtspiAccessibility::application(ProcessId pid) {
    return makeHandle(Kind::application, std::uint64_t(std::uint32_t(pid)));
}

AXPidResult AtspiAccessibility::pid(const AXElement& element) {
    if (kindOf(element) == Kind::systemWide) return {AXError::illegalArgument, 0};
    if (kindOf(element) == Kind::application) return {AXError::success, ProcessId(idOf(element))};
    Impl::Locked lock(*impl_);
    AtspiAccessible* object = impl_->objectOf(element);
    if (!object) return {AXError::invalidUIElement, 0};
    const auto pid = impl_->pidOf(object);
    if (!pid) return {AXError::invalidUIElement, 0};
    return {AXError::success, *pid};
}

AXResult AtspiAccessibility::copyAttribute(const AXElement& element, std::string_view attribute) {
    Impl::Locked lock(*impl_);
    Impl& impl = *impl_;
    if (kindOf(element) == Kind::systemWide) {
        if (attribute == "AXRole") return answer(std::u16string(u"AXSystemWide"));
        AtspiAccessible* focus = impl.currentFocus();
        if (attribute == "AXFocusedUIElement") return focus ? answer(impl.handleOf(focus)) : failed(AXError::noValue);
        if (attribute == "AXFocusedApplication")
            return focus ? answer(application(*impl.focusedPid)) : failed(AXError::noValue);
        return failed(AXError::attributeUnsupported);
    }
    if (kindOf(element) == Kind::application) {
        const auto pid = ProcessId(idOf(element));
        AtspiAccessible* app = impl.applicationNode(pid);
        if (!app) return failed(AXError::invalidUIElement);
        return impl.steadyRead(app, attribute, [&] { return impl.readApplication(pid, app, attribute); });
    }
    AtspiAccessible* object = impl.objectOf(element);
    if (!object) return failed(AXError::invalidUIElement);
    return impl.steadyRead(object, attribute, [&] { return impl.readObject(object, attribute); });
}

AXSharedText AtspiAccessibility::copySharedTextValue(const AXElement& element) {
    Impl::Locked lock(*impl_);
    if (kindOf(element) != Kind::object) return {AXError::attributeUnsupported, nullptr};
    AtspiAccessible* object = impl_->objectOf(element);
    if (!object) return {AXError::invalidUIElement, nullptr};
    return impl_->sharedTextOf(object);
}

AXResult AtspiAccessibility::copyParameterizedAttribute(const AXElement& element, std::string_view attribute,
                                                        const AXValue& parameter) {
    if (attribute != "AXBoundsForRange" && attribute != "AXStringForRange" && attribute != "AXAttributedStringForRange")
        return failed(AXError::parameterizedAttributeUnsupported);
    const auto* range = std::get_if<AXRange>(&parameter);
    if (!range) return failed(AXError::illegalArgument);
    Impl::Locked lock(*impl_);
    Impl& impl = *impl_;
    AtspiAccessible* object = kindOf(element) == Kind::object ? impl.objectOf(element) : nullptr;
    if (!object) return failed(AXError::illegalArgument);
    AXError why = AXError::failure;
    auto state = impl.textOf(object, why);
    if (!state) return failed(why == AXError::attributeUnsupported ? AXError::parameterizedAttributeUnsupported : why);
    AXResult result = failed(AXError::noValue);
    // A field whose role cannot be told is kept as a password field would be.
    const auto role = impl.roleOf(object, why);
    const bool kept = !role || Impl::keptInHost(*role, attribute);
    const auto size = std::int64_t(state->value.size());
    if (kept) {
        result = failed(AXError::noValue);  // Qt gives an empty text with a non-zero count: no range fits it
    } else if (range->location < 0 || range->length < 0 || range->location + range->length > size) {
        result = failed(AXError::illegalArgument);
    } else if (attribute == "AXBoundsForRange") {
        if (const auto bounds = impl.boundsOf(object, *state, *range)) result = answer(*bounds);
    } else {
        auto substring = state->value.substr(std::size_t(range->location), std::size_t(range->length));
        if (attribute == "AXStringForRange") {
            result = answer(std::move(substring));
        } else {
            AXAttributedString attributed;
            if (auto run = impl.fontRunOf(*state, std::int64_t(substring.size()), range->location, impl.textDpiOf(object)))
                attributed.fontRuns.push_back(*run);
            attributed.text = std::move(substring);
            result = answer(std::move(attributed));
        }
    }
    g_object_unref(state->text);
    return result;
}

AXError AtspiAccessibility::setAttribute(const AXElement& element, std::string_view attribute, const AXValue& value) {
    if (kindOf(element) == Kind::application) {
        if (attribute != "AXEnhancedUserInterface" && attribute != "AXManualAccessibility") return AXError::attributeUnsupported;
        if (!std::holds_alternative<bool>(value)) return AXError::illegalArgument;
        // The bus-wide switch is the only one there is: applications that watch it start their bridge.
        return accessibility_bus::enable(messagingTimeout()) ? AXError::success : AXError::cannotComplete;
    }
    Impl::Locked lock(*impl_);
    Impl& impl = *impl_;
    AtspiAccessible* object = kindOf(element) == Kind::object ? impl.objectOf(element) : nullptr;
    if (!object) return AXError::illegalArgument;
    // A write goes where the host's text is now, and what is read after it is the host's too.
    if (object == impl.focused) impl.forgetText();
    AXError why = AXError::failure;
    auto state = impl.textOf(object, why);
    if (!state) return why;
    state->copy = nullptr;
    if (object == impl.focused) impl.forgetText();
    GError* error = nullptr;
    AXError result = AXError::attributeUnsupported;
    if (attribute == "AXSelectedTextRange") {
        if (const auto* range = std::get_if<AXRange>(&value)) {
            const auto start = state->offsets.toolkitOffset(range->location);
            const auto end = state->offsets.toolkitOffset(range->location + range->length);
            bool ok = atspi_text_set_caret_offset(state->text, int(end > start ? start : start), &error);
            if (end > start && !error) ok = atspi_text_set_selection(state->text, 0, int(start), int(end), &error) ||
                                            atspi_text_add_selection(state->text, int(start), int(end), &error);
            result = error ? errorOf(error) : ok ? AXError::success : AXError::failure;
        } else {
            result = AXError::illegalArgument;
        }
    } else if (attribute == "AXSelectedText" || attribute == "AXValue") {
        const auto* typed = std::get_if<std::u16string>(&value);
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object);
        if (!typed) {
            result = AXError::illegalArgument;
        } else if (!editable) {
            result = AXError::attributeUnsupported;
        } else if (attribute == "AXValue") {
            atspi_editable_text_set_text_contents(editable, text::fromUtf16(*typed).c_str(), &error);
            result = error ? errorOf(error) : AXError::success;
        } else if (const auto selection = impl.selectionOf(*state)) {
            result = impl.replaceRange(*state, editable, *selection, *typed);
        } else {
            result = AXError::cannotComplete;
        }
        if (editable) g_object_unref(editable);
    }
    g_object_unref(state->text);
    return result;
}

AXError AtspiAccessibility::replaceText(const AXElement& element, AXRange range, const std::u16string& text) {
    Impl::Locked lock(*impl_);
    Impl& impl = *impl_;
    AtspiAccessible* object = kindOf(element) == Kind::object ? impl.objectOf(element) : nullptr;
    if (!object) return AXError::illegalArgument;
    AXError roleError = AXError::failure;
    const auto role = impl.roleOf(object, roleError);
    if (!role) return roleError;
    if (role == ATSPI_ROLE_PASSWORD_TEXT) return AXError::attributeUnsupported;
    // The range counts in the host's text as it is now, not as the copy last saw it.
    if (object == impl.focused) impl.forgetText();
    AXError why = AXError::failure;
    auto state = impl.textOf(object, why);
    if (!state) return why;
    state->copy = nullptr;
    AXError result = AXError::attributeUnsupported;
    const auto size = std::int64_t(state->value.size());
    if (range.location < 0 || range.length < 0 || range.location + range.length > size) {
        result = AXError::illegalArgument;
    } else if (AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object)) {
        result = impl.replaceRange(*state, editable, range, text);
        g_object_unref(editable);
    }
    if (object == impl.focused) impl.forgetText();
    g_object_unref(state->text);
    return result;
}

namespace {

class AtspiObserver final : public AXObserver {
public:
    AtspiObserver(std::shared_ptr<AtspiAccessibility::Impl> impl, std::shared_ptr<ObserverShared> shared)
        : impl_(std::move(impl)), shared_(std::move(shared)) {}
    ~AtspiObserver() override { shared_->alive = false; }

    AXError addNotification(const AXElement& element, std::string_view notification) override {
        if (notification != "AXFocusedUIElementChanged" && notification != "AXValueChanged" &&
            notification != "AXSelectedTextChanged")
            return AXError::notificationUnsupported;
        auto impl = impl_.lock();
        if (!impl) return AXError::invalidUIElementObserver;
        AtspiAccessibility::Impl::Locked lock(*impl);
        if (!shared_->registrations.emplace(element.handle, std::string(notification)).second)
            return AXError::notificationAlreadyRegistered;
        return AXError::success;
    }

    AXError removeNotification(const AXElement& element, std::string_view notification) override {
        auto impl = impl_.lock();
        if (!impl) return AXError::invalidUIElementObserver;
        AtspiAccessibility::Impl::Locked lock(*impl);
        return shared_->registrations.erase({element.handle, std::string(notification)}) ? AXError::success
                                                                                          : AXError::notificationNotRegistered;
    }

private:
    std::weak_ptr<AtspiAccessibility::Impl> impl_;
    std::shared_ptr<ObserverShared> shared_;
};

}  // namespace

AXObserverResult AtspiAccessibility::createObserver(ProcessId pid, AXObserverCallback callback) {
    if (!callback || pid == impl_->ownPid) return {AXError::illegalArgument, nullptr};
    auto shared = std::make_shared<ObserverShared>();
    shared->pid = pid;
    shared->callback = std::move(callback);
    {
        Impl::Locked lock(*impl_);
        impl_->observers.push_back(shared);
    }
    return {AXError::success, std::make_unique<AtspiObserver>(impl_, std::move(shared))};
}

void AtspiAccessibility::setMessagingTimeout(std::chrono::milliseconds limit) {
    const auto millis = std::max<std::int64_t>(limit.count(), 1);
    impl_->timeoutMillis = millis;
    Impl::Locked lock(*impl_);
    atspi_set_timeout(int(millis), -1);
}

std::chrono::milliseconds AtspiAccessibility::messagingTimeout() const {
    return std::chrono::milliseconds(impl_->timeoutMillis.load());
}

bool AtspiAccessibility::isProcessTrusted() {
    const int known = impl_->trusted.load();
    if (known >= 0) return known == 1;
    return impl_->checkTrust();
}

// Asked afresh: this is the form the program calls when it starts or the user asks for the permission.
bool AtspiAccessibility::isProcessTrustedWithPrompt(bool) { return impl_->checkTrust(); }

}  // namespace murmurelle
