#include "Murmurelle/XSessionEnd.h"

#include "MurmurelleDesktopX11/XConnectionLoss.h"
#include "MurmurelleLog/Log.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace murmurelle::x_session_end {
namespace {

std::atomic<void (*)()> orderedStop{nullptr};
std::thread::id mainThread;

// Qt's own connection is watched by Qt alone: its break shows here, not in Xlib's handler.
bool qtConnectionBroke() {
    if (!qApp) return false;
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && x11->connection() && xcb_connection_has_error(x11->connection());
}

void atExit() {
    if (!x11_session::connectionLost() && !qtConnectionBroke()) return;
    // Another thread that ends the process meanwhile waits here: the main thread's ordered stop ends it.
    if (std::this_thread::get_id() != mainThread)
        for (;;) ::pause();
    if (auto stop = orderedStop.exchange(nullptr)) stop();
    end();
}

}  // namespace

void install(void (*quit)(), void (*stop)()) {
    mainThread = std::this_thread::get_id();
    orderedStop = stop;
    x11_session::handleConnectionLoss(quit);
    if (const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        x11_session::keepAliveOnLoss(x11->display());
    // Registered last, so it runs first among the exit handlers, before any library's own.
    std::atexit(atExit);
}

bool happened() {
    return x11_session::connectionLost() || qtConnectionBroke();
}

void end() {
    Log::warn(LogModule::ui, "x_session_ended");
    Log::flush();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

}  // namespace murmurelle::x_session_end
