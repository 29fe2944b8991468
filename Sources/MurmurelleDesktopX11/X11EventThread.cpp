#include "MurmurelleDesktopX11/X11EventThread.h"

#include "MurmurelleDesktopX11/Wakeup.h"
#include "MurmurelleDesktopX11/X11Display.h"
#include "MurmurelleDesktopX11/XConnectionLoss.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace murmurelle {

struct X11EventThread::Core {
    // A source, and the connection of its own when it has one (it goes after the source's functions).
    struct Entry {
        x11::DisplayPtr own;
        Source source;
    };

    x11::DisplayPtr display;  // the thread's once it runs, but for the sources' starts under its lock
    x11::Wakeup wake;
    std::atomic<bool> stopping{false};
    std::thread thread;

    std::mutex mutex;
    std::vector<std::function<void()>> tasks;  // under `mutex`: adding and removing sources
    std::uint64_t next = 1;                    // under `mutex`

    std::map<std::uint64_t, Entry> sources;  // the thread's

    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        wake.poke();
    }

    void runTasks() {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex);
            due.swap(tasks);
        }
        for (auto& task : due) task();
    }

    Display* displayOf(Entry& entry) { return entry.own ? entry.own.get() : display.get(); }

    // Every event waiting on `d`, handed to the sources that watch it.
    void dispatch(Display* d) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            const bool generic = event.type == GenericEvent && XGetEventData(d, &event.xcookie);
            for (auto& [id, entry] : sources)
                if (entry.source.event && displayOf(entry) == d) entry.source.event(d, event);
            if (generic) XFreeEventData(d, &event.xcookie);
        }
    }

    void run() {
        std::vector<Display*> watched;
        while (!stopping) {
            runTasks();
            // Connections of their own first: a key grabbed there keeps the keyboard frozen until its
            // source has answered.
            // Once the server is gone, nothing more comes from it: the thread only waits for its stop.
            if (x11_session::connectionLost()) {
                wake.wait({}, 500);
                continue;
            }
            for (auto& [id, entry] : sources)
                if (entry.own) dispatch(entry.own.get());
            dispatch(display.get());
            watched.assign(1, display.get());
            for (auto& [id, entry] : sources) {
                if (entry.source.afterEvents) entry.source.afterEvents(displayOf(entry));
                if (entry.own) watched.push_back(entry.own.get());
            }
            wake.wait(watched, 500);
        }
        sources.clear();  // what is still posted dies with the core
    }

    Subscription add(x11::DisplayPtr own, Source source, const std::shared_ptr<Core>& self) {
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mutex);
            id = next++;
        }
        // Started here, so that what it selects is selected before the service is handed out: a
        // clipboard change right after would otherwise go unseen. Xlib's lock keeps the thread off the
        // connection meanwhile.
        if (source.start) {
            Display* d = own ? own.get() : display.get();
            XLockDisplay(d);
            source.start(d);
            XFlush(d);
            XUnlockDisplay(d);
        }
        // Shared, since a task must be copyable and the connection is not.
        auto entry = std::make_shared<Entry>(Entry{std::move(own), std::move(source)});
        post([this, id, entry] { sources.emplace(id, std::move(*entry)); });
        std::weak_ptr<Core> weak = self;
        return Subscription([weak, id] {
            if (auto core = weak.lock()) core->post([raw = core.get(), id] { raw->sources.erase(id); });
        });
    }
};

std::unique_ptr<X11EventThread> X11EventThread::open() {
    auto display = x11::openDisplay();
    if (!display) return nullptr;
    Display* d = display.get();
    auto core = std::make_shared<Core>();
    core->display = std::move(display);
    auto events = std::unique_ptr<X11EventThread>(new X11EventThread(core));
    int fixesEvent = 0, fixesError = 0;
    if (XFixesQueryExtension(d, &fixesEvent, &fixesError)) events->fixesEventBase_ = fixesEvent;
    int opcode = 0, firstEvent = 0, firstError = 0;
    int major = 2, minor = 0;
    if (XQueryExtension(d, "XInputExtension", &opcode, &firstEvent, &firstError) &&
        XIQueryVersion(d, &major, &minor) == Success)
        events->xinputOpcode_ = opcode;
    core->thread = std::thread([raw = core.get()] {
        // The one thread that watches the server, key taps included: named so a profiler finds it.
        pthread_setname_np(pthread_self(), "x11.events");
        raw->run();
    });
    return events;
}

X11EventThread::X11EventThread(std::shared_ptr<Core> core) : core_(std::move(core)) {}

X11EventThread::~X11EventThread() {
    core_->stopping = true;
    core_->wake.poke();
    core_->thread.join();
}

Subscription X11EventThread::add(Source source) {
    return core_->add(nullptr, std::move(source), core_);
}

std::optional<Subscription> X11EventThread::addWithOwnConnection(Source source) {
    auto own = x11::openDisplay(DisplayString(core_->display.get()));
    if (!own) return std::nullopt;
    return core_->add(std::move(own), std::move(source), core_);
}

std::function<void()> X11EventThread::waker() const {
    return [weak = std::weak_ptr<Core>(core_)] {
        if (auto core = weak.lock()) core->wake.poke();
    };
}

}  // namespace murmurelle
