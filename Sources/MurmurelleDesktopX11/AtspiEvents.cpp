// The bus's events: they move the focus, age the focused field's copy and reach the observers that
// asked for them, on the main executor. On the dispatcher thread.

#include "MurmurelleDesktopX11/AtspiBackend.h"
#include "MurmurelleDesktopX11/AtspiConnectionWatch.h"

namespace murmurelle {

using namespace atspi_backend;
using Impl = AtspiAccessibility::Impl;

std::vector<const char*> Impl::eventTypes() {
    return {"object:state-changed:focused", "object:text-changed:insert",    "object:text-changed:delete",
            "object:text-caret-moved",      "object:text-selection-changed", "object:property-change",
            "object:attributes-changed"};
}

void Impl::eventCallback(AtspiEvent* event, void* data) {
    static_cast<Impl*>(data)->onEvent(event);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void Impl::onEvent(AtspiEvent* event) {
    if (!event->source) return;
    watchConnectionOf(event->source);
    const auto pid = pidOf(event->source);
    if (pid == ownPid) return;
    std::string notification;
    const std::string_view type = event->type ? event->type : "";
    const bool focusEvent = type.starts_with("object:state-changed:focused");
    // A program the bus did not name in time still took the focus: dropping its event would leave the
    // focus on the last field, until some other event came. Only what is told to observers needs it.
    if (!pid && !focusEvent) return;
    if (focusEvent) {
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
        if (!pid) return;  // the pass finds it at its next read, which names its program again
        notification = "AXFocusedUIElementChanged";
    } else if (type.starts_with("object:text-changed")) {
        if (event->source == focused) onTextChanged(event, type.starts_with("object:text-changed:insert"));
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

void Impl::notify(ProcessId pid, AXElement element, const std::string& notification) {
    const AXElement app = makeHandle(Kind::application, std::uint64_t(std::uint32_t(pid)));
    for (const auto& [id, observer] : observers) {
        if (observer.pid != pid) continue;
        const bool wanted = observer.registrations.contains({app.handle, notification}) ||
                            observer.registrations.contains({element.handle, notification});
        if (!wanted) continue;
        main.post([link = observer.link, element, notification] {
            if (link->alive) link->callback(element, notification);
        });
    }
}

}  // namespace murmurelle
