#include "MurmurelleDesktopX11/XConnectionLoss.h"

#include <X11/Xlib.h>

#include <atomic>

namespace murmurelle::x11_session {
namespace {

std::atomic<bool> lostOnce{false};
std::atomic<void (*)()> onLost{nullptr};

int connectionBroke(Display*) {
    if (!lostOnce.exchange(true))
        if (auto lost = onLost.load()) lost();
    return 0;
}

// Xlib's own calls exit() here: returning instead leaves the connection marked broken, and every
// later call on it returns at once.
void stayAlive(Display*, void*) {}

}  // namespace

void handleConnectionLoss(void (*lost)()) {
    onLost = lost;
    XSetIOErrorHandler(connectionBroke);
}

void keepAliveOnLoss(void* display) {
    if (display) XSetIOErrorExitHandler(static_cast<Display*>(display), stayAlive, nullptr);
}

bool connectionLost() {
    return lostOnce.load();
}

}  // namespace murmurelle::x11_session
