#include "MurmurelleDesktopX11/XInputKeyMonitor.h"

#include "MurmurelleDesktopX11/KeyMapping.h"
#include "MurmurelleDesktopX11/X11Display.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <map>
#include <mutex>
#include <vector>

namespace murmurelle {

struct XInputKeyMonitor::Shared {
    Executor& main;
    ProcessId ownPid = 0;
    int opcode = 0;
    std::mutex mutex;
    std::uint64_t next = 1;
    std::map<std::uint64_t, std::function<void(const KeyEvent&)>> observers;

    Shared(Executor& main, ProcessId own, int opcode) : main(main), ownPid(own), opcode(opcode) {}

    static bool ownWindowActive(Display* d, ProcessId ownPid) {
        const auto active = x11::cardinal(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
        if (!active || *active == 0) return false;
        const auto pid = x11::cardinal(d, Window(*active), "_NET_WM_PID");
        return pid && ProcessId(*pid) == ownPid;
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
        if (event.xcookie.type != GenericEvent || event.xcookie.extension != opcode || !event.xcookie.data) return;
        if (event.xcookie.evtype != XI_RawKeyPress) return;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        XkbStateRec state;
        const unsigned int mods = XkbGetState(d, XkbUseCoreKbd, &state) == Success ? state.mods : 0;
        const KeyEvent key = x11::keyEventOf(d, unsigned(raw->detail), mods, true);
        bool anyone = false;
        {
            std::lock_guard lock(mutex);
            anyone = !observers.empty();
        }
        if (anyone && !ownWindowActive(d, ownPid)) deliver(key, weak);
    }
};

std::unique_ptr<XInputKeyMonitor> XInputKeyMonitor::open(X11EventThread& events, Executor& main, ProcessId ownPid) {
    const auto opcode = events.xinputOpcode();
    if (!opcode) return nullptr;
    auto shared = std::make_shared<Shared>(main, ownPid, *opcode);
    std::weak_ptr<Shared> weak = shared;
    auto watch = events.add({
        .start =
            [](Display* d) {
                unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
                XISetMask(bits, XI_RawKeyPress);
                XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
                XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
            },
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
