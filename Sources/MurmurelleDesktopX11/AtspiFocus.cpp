// The focused element, followed from the bus's focus events and the active window, after one walk of
// the tree at start. On the dispatcher thread.

#include "MurmurelleDesktopX11/ActiveWindowOwner.h"
#include "MurmurelleDesktopX11/AtspiBackend.h"

namespace murmurelle {

using namespace atspi_backend;
using Impl = AtspiAccessibility::Impl;

void Impl::setFocused(AtspiAccessible* object) {
    if (object) g_object_ref(object);
    if (focused) g_object_unref(focused);
    focused = object;
    copy = {};
    copy.checkedAt = copy.steadyReadAt = copy.geometryReadAt = std::chrono::steady_clock::now();
    focusedPid = object ? pidOf(object) : std::nullopt;
    focusLostAt.reset();
    focusDescentTried = false;
}

bool Impl::focusLost() const {
    return focusLostAt && std::chrono::steady_clock::now() - *focusLostAt >= focusLossGrace;
}

// The last focused node, as long as it still holds the focus and its program owns the active
// window: after the user went to a program that speaks no AT-SPI, no event says the field lost it.
AtspiAccessible* Impl::currentFocus() {
    // A busy bus let the focus event's program go unnamed: it is asked again at each read until known.
    if (focused && !focusedPid) {
        focusedPid = pidOf(focused);
        if (focusedPid == ownPid) setFocused(nullptr);
    }
    if (!focused || !focusedPid || focusLost()) return nullptr;
    if (activeWindow && activeWindow->known() && activeWindow->pid() != focusedPid) return nullptr;
    return focused;
}

// The focused node under `node`, depth first, within the budget. A new reference.
AtspiAccessible* Impl::findFocused(AtspiAccessible* node, int& budget) {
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
void Impl::descendToFocusedText() {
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
AtspiAccessible* Impl::findFocusedText(AtspiAccessible* node, int& budget) {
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
void Impl::walkForFocus() {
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

// The X server said something: the active window or what stands where on the screen may have changed.
void Impl::onActiveWindowInput() {
    const auto changes = activeWindow->refresh();
    if (changes.screenMayHaveMoved) forgetGeometry();
    // The field's program learns at once that its field no longer has the keyboard.
    if (changes.activeWindow && focused && focusedPid)
        notify(*focusedPid, handleOf(focused), "AXFocusedUIElementChanged");
}

}  // namespace murmurelle
