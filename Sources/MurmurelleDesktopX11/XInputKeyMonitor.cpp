#include "MurmurelleDesktopX11/XInputKeyMonitor.h"

#include "MurmurelleDesktopX11/KeyMapping.h"
#include "MurmurelleDesktopX11/Wakeup.h"
#include "MurmurelleDesktopX11/X11Display.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>


#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace murmurelle {

struct XInputKeyMonitor::Shared {
    Executor& main;
    ProcessId ownPid = 0;
    x11::DisplayPtr display;
    int opcode = 0;
    x11::Wakeup wake;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::uint64_t next = 1;
    std::map<std::uint64_t, std::function<void(const KeyEvent&)>> observers;
    std::thread thread;

    Shared(Executor& main, ProcessId own) : main(main), ownPid(own) {}

    bool ownWindowActive() {
        Display* d = display.get();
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

    void run(std::weak_ptr<Shared> weak) {
        Display* d = display.get();
        while (!stopping) {
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.xcookie.type != GenericEvent || event.xcookie.extension != opcode) continue;
                if (!XGetEventData(d, &event.xcookie)) continue;
                if (event.xcookie.evtype == XI_RawKeyPress) {
                    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                    XkbStateRec state;
                    const unsigned int mods = XkbGetState(d, XkbUseCoreKbd, &state) == Success ? state.mods : 0;
                    const KeyEvent key = x11::keyEventOf(d, unsigned(raw->detail), mods, true);
                    bool anyone = false;
                    {
                        std::lock_guard lock(mutex);
                        anyone = !observers.empty();
                    }
                    if (anyone && !ownWindowActive()) deliver(key, weak);
                }
                XFreeEventData(d, &event.xcookie);
            }
            wake.wait(d, 200);
        }
    }
};

std::unique_ptr<XInputKeyMonitor> XInputKeyMonitor::open(Executor& main, ProcessId ownPid) {
    auto display = x11::openDisplay();
    if (!display) return nullptr;
    Display* d = display.get();
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return nullptr;
    int major = 2, minor = 0;
    if (XIQueryVersion(d, &major, &minor) != Success) return nullptr;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XFlush(d);

    auto shared = std::make_shared<Shared>(main, ownPid);
    shared->display = std::move(display);
    shared->opcode = opcode;
    std::weak_ptr<Shared> weak = shared;
    shared->thread = std::thread([raw = shared.get(), weak] { raw->run(weak); });
    return std::unique_ptr<XInputKeyMonitor>(new XInputKeyMonitor(std::move(shared)));
}

XInputKeyMonitor::XInputKeyMonitor(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

XInputKeyMonitor::~XInputKeyMonitor() {
    shared_->stopping = true;
    shared_->wake.poke();
    shared_->thread.join();
}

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
