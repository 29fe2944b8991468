#include "MurmurelleDesktopX11/ActiveWindowOwner.h"

#include "MurmurelleDesktopX11/X11Display.h"

namespace murmurelle::x11 {

struct ActiveWindowOwner::Connection {
    DisplayPtr display;
    Atom activeAtom = 0;
};

std::unique_ptr<ActiveWindowOwner> ActiveWindowOwner::open() {
    auto display = openDisplay();
    if (!display) return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->activeAtom = atom(display.get(), "_NET_ACTIVE_WINDOW");
    XSelectInput(display.get(), DefaultRootWindow(display.get()), PropertyChangeMask);
    connection->display = std::move(display);
    auto owner = std::unique_ptr<ActiveWindowOwner>(new ActiveWindowOwner(std::move(connection)));
    owner->read();
    return owner;
}

ActiveWindowOwner::ActiveWindowOwner(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

ActiveWindowOwner::~ActiveWindowOwner() = default;

bool ActiveWindowOwner::refresh() {
    Display* d = connection_->display.get();
    bool touched = false;
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == connection_->activeAtom) touched = true;
    }
    if (!touched) return false;
    const auto before = std::make_pair(window_, pid_.load());
    read();
    return before != std::make_pair(window_, pid_.load());
}

void ActiveWindowOwner::read() {
    Display* d = connection_->display.get();
    ErrorTrap trap(d);
    const auto active = cardinal(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
    known_ = active.has_value();
    window_ = active.value_or(0);
    std::int64_t pid = -1;
    if (window_ != 0) {
        if (const auto owner = cardinal(d, Window(window_), "_NET_WM_PID")) pid = std::int64_t(ProcessId(*owner));
    }
    pid_ = pid;
}

}  // namespace murmurelle::x11
