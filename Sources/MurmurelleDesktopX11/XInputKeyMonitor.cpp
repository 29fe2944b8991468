#include "MurmurelleDesktopX11/XInputKeyMonitor.h"

#include "MurmurelleDesktopX11/KeyMapping.h"
#include "MurmurelleDesktopX11/X11Display.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace murmurelle {

struct XInputKeyMonitor::Shared {
    Executor& main;
    ProcessId ownPid = 0;
    int opcode = 0;
    std::mutex mutex;
    std::uint64_t next = 1;
    std::map<std::uint64_t, std::function<void(const KeyEvent&)>> observers;

    // The event thread's. A key tap shares the thread, and the keyboard stays frozen at a grabbed key
    // until the tap answers: a raw key costs no round trip to the server, so the modifiers are followed
    // through the keyboard's state events and whether our own window is active is asked again only
    // once the active window changed.
    int xkbEventBase = -1;
    unsigned int modifiers = 0;
    Atom activeWindowAtom = None;
    bool activeWindowChanged = true;
    bool ownActive = false;

    Shared(Executor& main, ProcessId own, int opcode) : main(main), ownPid(own), opcode(opcode) {}

    static bool ownWindowActive(Display* d, ProcessId ownPid) {
        const auto active = x11::cardinal(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
        if (!active || *active == 0) return false;
        const auto pid = x11::cardinal(d, Window(*active), "_NET_WM_PID");
        return pid && ProcessId(*pid) == ownPid;
    }

    void start(Display* d) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
        int xkbOpcode = 0, xkbEvent = 0, xkbError = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (XkbQueryExtension(d, &xkbOpcode, &xkbEvent, &xkbError, &major, &minor) &&
            XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, XkbModifierStateMask))
            xkbEventBase = xkbEvent;
        XkbStateRec state;
        if (XkbGetState(d, XkbUseCoreKbd, &state) == Success) modifiers = state.mods;
        // The root's property changes, which the connection's other sources may watch too.
        activeWindowAtom = x11::atom(d, "_NET_ACTIVE_WINDOW");
        XWindowAttributes root;
        if (XGetWindowAttributes(d, DefaultRootWindow(d), &root))
            XSelectInput(d, DefaultRootWindow(d), root.your_event_mask | PropertyChangeMask);
    }

    void deliver(const KeyEvent& event, const std::weak_ptr<Shared>& weak) {
        main.post([weak, event] {
            auto self = weak.lock();
            if (!self) return;
            std::vector<std::function<void(const KeyEvent&)>> calls;
            {
                std::lock_guard lock(self->mutex);
                for (const auto& [id, observer] : self->observers) calls.push_back(observer);
            }
            for (const auto& call : calls) call(event);
        });
    }

    void onEvent(Display* d, XEvent& event, const std::weak_ptr<Shared>& weak) {
        if (xkbEventBase >= 0 && event.type == xkbEventBase) {
            const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
            if (xkb.any.xkb_type == XkbStateNotify) modifiers = xkb.state.mods;
            return;
        }
        if (event.type == PropertyNotify && event.xproperty.atom == activeWindowAtom) {
            activeWindowChanged = true;
            return;
        }
        if (event.xcookie.type != GenericEvent || event.xcookie.extension != opcode || !event.xcookie.data) return;
        if (event.xcookie.evtype != XI_RawKeyPress) return;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        bool anyone = false;
        {
            std::lock_guard lock(mutex);
            anyone = !observers.empty();
        }
        if (!anyone) return;
        if (xkbEventBase < 0) {
            XkbStateRec state;
            modifiers = XkbGetState(d, XkbUseCoreKbd, &state) == Success ? state.mods : 0;
        }
        if (std::exchange(activeWindowChanged, false)) ownActive = ownWindowActive(d, ownPid);
        if (!ownActive) deliver(x11::keyEventOf(d, unsigned(raw->detail), modifiers, true), weak);
    }
};

std::unique_ptr<XInputKeyMonitor> XInputKeyMonitor::open(X11EventThread& events, Executor& main, ProcessId ownPid) {
    const auto opcode = events.xinputOpcode();
    if (!opcode) return nullptr;
    auto shared = std::make_shared<Shared>(main, ownPid, *opcode);
    std::weak_ptr<Shared> weak = shared;
    auto watch = events.add({
        .start = [shared](Display* d) { shared->start(d); },
        .event = [shared, weak](Display* d, XEvent& event) { shared->onEvent(d, event, weak); },
        .afterEvents = nullptr,
    });
    return std::unique_ptr<XInputKeyMonitor>(new XInputKeyMonitor(std::move(shared), std::move(watch)));
}

XInputKeyMonitor::XInputKeyMonitor(std::shared_ptr<Shared> shared, Subscription watch)
    : shared_(std::move(shared)), watch_(std::move(watch)) {}

XInputKeyMonitor::~XInputKeyMonitor() = default;

Subscription XInputKeyMonitor::observeKeyDowns(std::function<void(const KeyEvent&)> observer) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(shared_->mutex);
        id = shared_->next++;
        shared_->observers.emplace(id, std::move(observer));
    }
    std::weak_ptr<Shared> weak = shared_;
    return Subscription([weak, id] {
        if (auto shared = weak.lock()) {
            std::lock_guard lock(shared->mutex);
            shared->observers.erase(id);
        }
    });
}

}  // namespace murmurelle
