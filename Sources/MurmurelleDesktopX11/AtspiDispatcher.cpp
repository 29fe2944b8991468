#include "MurmurelleDesktopX11/AtspiDispatcher.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <glib.h>

#include <vector>

namespace murmurelle {

AtspiDispatcher::AtspiDispatcher(GMainContext* context) : context_(context) {}

AtspiDispatcher::~AtspiDispatcher() {
    stop();
}

void AtspiDispatcher::start(Hooks hooks) {
    hooks_ = std::move(hooks);
    thread_ = std::thread([this] { run(); });
}

void AtspiDispatcher::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
}

bool AtspiDispatcher::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (refusing_) return false;
        posted_.push_back(std::move(task));
    }
    g_main_context_wakeup(context_);
    return true;
}

void AtspiDispatcher::runPosted() {
    while (true) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) return;
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        task();
        // The events the host sent before its reply are applied before the next call reads.
        letEventsIn();
    }
}

bool AtspiDispatcher::together(const std::function<void()>& calls) {
    return call([&] {
               ++together_;
               calls();
               --together_;
               return true;
           })
        .has_value();
}

void AtspiDispatcher::letEventsIn() {
    // An event's handler that calls in again runs its call at once, without dispatching inside the
    // dispatch.
    if (lettingEventsIn_) return;
    lettingEventsIn_ = true;
    DBusConnection* bus = atspi_get_a11y_bus();
    int dispatched = 0;
    for (; dispatched < 256 && bus && dbus_connection_get_dispatch_status(bus) == DBUS_DISPATCH_DATA_REMAINS;
         ++dispatched)
        dbus_connection_dispatch(bus);
    // libatspi hands some events on through an idle source of its context. Nothing came in, nothing
    // to hand on: a call's reply alone costs no turn of the context.
    for (int i = 0; dispatched > 0 && i < 256 && g_main_context_iteration(context_, FALSE); ++i) {
    }
    lettingEventsIn_ = false;
}

void AtspiDispatcher::awaitEvents(std::chrono::steady_clock::time_point deadline) {
    letEventsIn();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (DBusConnection* bus = atspi_get_a11y_bus(); bus && left.count() > 0)
        dbus_connection_read_write(bus, int(left.count()));
    letEventsIn();
}

// Messages that a call took in with its reply wait in the connection's queue, where no poll sees them.
void AtspiDispatcher::wakeForQueuedMessages() {
    DBusConnection* bus = atspi_get_a11y_bus();
    if (bus && dbus_connection_get_dispatch_status(bus) == DBUS_DISPATCH_DATA_REMAINS) g_main_context_wakeup(context_);
}

// Sleeps until the accessibility bus, the extra source or a poster has something: an idle desktop costs
// no wake-up at all.
void AtspiDispatcher::run() {
    threadId_ = std::this_thread::get_id();
    // Owned for the whole run, so that no other thread runs it: GLib refuses the context to any
    // iteration but its owner's. Another thread that runs it now (GLib's event loop of a toolkit)
    // holds it only for one turn at a time.
    bool acquired = g_main_context_acquire(context_);
    while (!acquired && !stopping_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        acquired = g_main_context_acquire(context_);
    }
    g_main_context_push_thread_default(context_);
    if (hooks_.started) hooks_.started();
    std::vector<GPollFD> fds(16);
    while (!stopping_) {
        runPosted();
        gint priority = 0, timeout = -1, count = 0;
        g_main_context_prepare(context_, &priority);
        while ((count = g_main_context_query(context_, priority, &timeout, fds.data(), gint(fds.size()))) >
               gint(fds.size()) - 1)
            fds.resize(std::size_t(count) + 1);
        {
            std::lock_guard lock(mutex_);
            if (!posted_.empty()) timeout = 0;
        }
        // The hooks' turn comes at least this often, events or not: a trust the bus denied while it was
        // slow to answer is asked again on it.
        if (timeout < 0 || timeout > int(longestSleep.count())) timeout = int(longestSleep.count());
        const int extraFd = hooks_.extraFd;
        fds[std::size_t(count)] = GPollFD{extraFd, extraFd >= 0 ? gushort(G_IO_IN) : gushort(0), 0};
        g_poll(fds.data(), guint(count + (extraFd >= 0 ? 1 : 0)), timeout);
        const gushort extraEvents = extraFd >= 0 ? fds[std::size_t(count)].revents : 0;
        const bool extraReady = (extraEvents & G_IO_IN) != 0;
        // A connection its server closed (the end of the session) would wake every turn: it is let go.
        if (extraEvents & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)) hooks_.extraFd = -1;
        if (g_main_context_check(context_, priority, fds.data(), count)) g_main_context_dispatch(context_);
        // A dispatch may leave messages in the connection's queue, where the next poll would not see
        // them until the bus sends something else.
        wakeForQueuedMessages();
        if (extraReady && hooks_.extraReady) hooks_.extraReady();
        if (hooks_.afterTurn) hooks_.afterTurn();
    }
    {
        std::lock_guard lock(mutex_);
        refusing_ = true;
    }
    runPosted();
    if (hooks_.stopping) hooks_.stopping();
    g_main_context_pop_thread_default(context_);
    if (acquired) g_main_context_release(context_);
}

}  // namespace murmurelle
