#include "MurmurelleDesktopX11/ActiveWindowOwner.h"

#include "MurmurelleDesktopX11/X11Display.h"

#include <X11/extensions/XInput2.h>

namespace murmurelle::x11 {

struct ActiveWindowOwner::Connection {
    DisplayPtr display;
    Atom activeAtom = 0;
    int inputOpcode = -1;  // XInput's, when the server has it
};

std::unique_ptr<ActiveWindowOwner> ActiveWindowOwner::open() {
    auto display = openDisplay();
    if (!display) return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->activeAtom = atom(display.get(), "_NET_ACTIVE_WINDOW");
    XSelectInput(display.get(), DefaultRootWindow(display.get()), PropertyChangeMask);
    // Raw events come whoever has the focus or a grab, and say nothing of what was pressed to anyone.
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error) &&
        XIQueryVersion(display.get(), &major, &minor) == Success) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(display.get(), DefaultRootWindow(display.get()), &mask, 1);
        connection->inputOpcode = opcode;
    }
    connection->display = std::move(display);
    auto owner = std::unique_ptr<ActiveWindowOwner>(new ActiveWindowOwner(std::move(connection)));
    owner->read();
    return owner;
}

ActiveWindowOwner::ActiveWindowOwner(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

ActiveWindowOwner::~ActiveWindowOwner() = default;

int ActiveWindowOwner::connectionNumber() const {
    return ConnectionNumber(connection_->display.get());
}

ActiveWindowOwner::Changes ActiveWindowOwner::refresh() {
    Display* d = connection_->display.get();
    const auto before = std::make_pair(window_, pid_.load());
    Changes changes;
    // The reads below may bring further events into the queue, where no wait on the socket sees them.
    for (bool touched = true; touched;) {
        touched = false;
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == connection_->activeAtom) touched = true;
            if (event.type == ConfigureNotify) changes.screenMayHaveMoved = true;
            if (event.type == GenericEvent && event.xcookie.extension == connection_->inputOpcode)
                changes.screenMayHaveMoved = true;
        }
        if (touched) read();
    }
    changes.activeWindow = before != std::make_pair(window_, pid_.load());
    if (changes.activeWindow) changes.screenMayHaveMoved = true;
    return changes;
}

void ActiveWindowOwner::read() {
    Display* d = connection_->display.get();
    ErrorTrap trap(d);
    const auto active = cardinal(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
    known_ = active.has_value();
    // Its moves and size changes (the window manager tells the window when its frame moves).
    if (window_ != 0 && window_ != active.value_or(0)) XSelectInput(d, Window(window_), NoEventMask);
    if (active && *active != 0 && *active != window_) XSelectInput(d, Window(*active), StructureNotifyMask);
    window_ = active.value_or(0);
    std::int64_t pid = -1;
    if (window_ != 0) {
        if (const auto owner = cardinal(d, Window(window_), "_NET_WM_PID")) pid = std::int64_t(ProcessId(*owner));
    }
    pid_ = pid;
}

}  // namespace murmurelle::x11
