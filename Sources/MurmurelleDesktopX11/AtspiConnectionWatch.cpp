#include "MurmurelleDesktopX11/AtspiConnectionWatch.h"

#include "MurmurelleBase/ThreadChecker.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace murmurelle::atspi_backend {
namespace {

std::atomic<std::thread::id> owner{};
std::atomic<std::uint64_t> onItsThread{0};
std::atomic<std::uint64_t> elsewhere{0};
std::atomic<std::uint64_t> connections{0};
// Marks a connection already watched: a pointer seen before may be a new connection at the same address.
dbus_int32_t watchedSlot = -1;
char watchedMark;

void count() {
    const std::thread::id expected = owner.load(std::memory_order_relaxed);
    if (expected == std::thread::id{}) return;  // no backend: nobody owns libatspi now
    if (std::this_thread::get_id() == expected) {
        onItsThread.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    elsewhere.fetch_add(1, std::memory_order_relaxed);
#if MURMURELLE_DCHECKS_ON
    std::fprintf(stderr, "libatspi's connections were run off the AT-SPI dispatcher thread\n");
    ThreadChecker::failed(__FILE__, __LINE__);
#endif
}

DBusHandlerResult countDispatch(DBusConnection*, DBusMessage*, void*) {
    count();
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Every turn of the default context polls, before its sources (libatspi's connections' reads among
// them) run: a thread that turns it reads and dispatches libatspi's sockets.
gint countedPoll(GPollFD* fds, guint count, gint timeout) {
    murmurelle::atspi_backend::count();
    return g_poll(fds, count, timeout);
}

}  // namespace

void ownConnections() {
    owner = std::this_thread::get_id();
    g_main_context_set_poll_func(g_main_context_default(), countedPoll);
}

void disownConnections() {
    owner = std::thread::id{};
}

void watchConnection(DBusConnection* connection) {
    if (!connection) return;
    if (watchedSlot < 0 && !dbus_connection_allocate_data_slot(&watchedSlot)) return;
    if (dbus_connection_get_data(connection, watchedSlot)) return;
    if (!dbus_connection_add_filter(connection, countDispatch, nullptr, nullptr)) return;
    dbus_connection_set_data(connection, watchedSlot, &watchedMark, nullptr);
    connections.fetch_add(1, std::memory_order_relaxed);
}

void watchConnectionOf(AtspiAccessible* object) {
    const AtspiObject* node = object ? ATSPI_OBJECT(object) : nullptr;
    if (node && node->app) watchConnection(node->app->bus);
}

AtspiAccessibility::Dispatches countedDispatches() {
    return {onItsThread.load(), elsewhere.load(), std::size_t(connections.load())};
}

}  // namespace murmurelle::atspi_backend
