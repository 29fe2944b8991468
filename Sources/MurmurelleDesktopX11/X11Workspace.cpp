#include "MurmurelleDesktopX11/X11Workspace.h"

#include "MurmurelleBase/BlockingWaits.h"
#include "MurmurelleDesktopX11/EwmhWindows.h"
#include "MurmurelleDesktopX11/X11EventThread.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace murmurelle {

using Observers = std::map<std::uint64_t, std::function<void(const RunningApplication&)>>;

struct X11Workspace::Shared {
    Executor& main;
    // Held only for the round trips of one call on `display`; the application list comes from the
    // watcher's copy, so a caller that only wants it never waits behind another's window list.
    std::mutex displayMutex;
    x11::DisplayPtr display;  // reads, under displayMutex

    std::mutex mutex;
    std::uint64_t next = 1;
    Observers launches, terminations;
    // The source's: set by its start, then the event thread's.
    std::map<ProcessId, RunningApplication> known;
    Atom clientList = None;
    Atom activeWindow = None;
    bool changed = false;
    // The applications in stacking order, the active one marked, as the watcher last read them; under `mutex`.
    std::optional<std::vector<RunningApplication>> current;

    explicit Shared(Executor& main) : main(main) {}

    // Every application with a client window, in stacking order from the back, the active one marked.
    std::vector<RunningApplication> applications(Display* d) {
        std::vector<RunningApplication> result;
        const auto clients = x11::clientsFrontToBack(d);
        if (!clients) return result;
        const auto active = x11::activeWindow(d);
        std::optional<ProcessId> activePid;
        for (auto it = clients->rbegin(); it != clients->rend(); ++it) {
            const auto window = x11::describe(d, *it);
            if (!window.pid) continue;
            if (active && *active == *it) activePid = window.pid;
            const bool seen =
                std::any_of(result.begin(), result.end(), [&](const auto& a) { return a.pid == *window.pid; });
            if (seen) continue;
            RunningApplication app;
            app.pid = *window.pid;
            app.bundleIdentifier = x11::desktopEntryId(window);
            app.localizedName = window.className ? window.className : window.title;
            app.activationPolicy = ActivationPolicy::regular;
            result.push_back(std::move(app));
        }
        for (auto& app : result) app.isActive = activePid && app.pid == *activePid;
        return result;
    }

    void post(const Observers Shared::*table, const RunningApplication& app, const std::weak_ptr<Shared>& weak) {
        main.post([weak, table, app] {
            auto self = weak.lock();
            if (!self) return;
            std::vector<std::function<void(const RunningApplication&)>> calls;
            {
                std::lock_guard lock(self->mutex);
                for (const auto& [id, observer] : (*self).*table) calls.push_back(observer);
            }
            for (const auto& call : calls) call(app);
        });
    }

    void publish(std::vector<RunningApplication> apps) {
        std::lock_guard lock(mutex);
        current = std::move(apps);
    }

    std::optional<std::vector<RunningApplication>> published() {
        std::lock_guard lock(mutex);
        return current;
    }

    void rescan(Display* d, const std::weak_ptr<Shared>& weak) {
        auto apps = applications(d);
        publish(apps);
        std::map<ProcessId, RunningApplication> now;
        for (auto& app : apps) now.emplace(app.pid, std::move(app));
        for (const auto& [pid, app] : now)
            if (!known.contains(pid)) post(&Shared::launches, app, weak);
        for (const auto& [pid, app] : known)
            if (!now.contains(pid)) post(&Shared::terminations, app, weak);
        known = std::move(now);
    }

    // Launches and terminations are changes of the client list; the active window's changes keep the
    // published list's mark right.
    X11EventThread::Source source(const std::shared_ptr<Shared>& self) {
        std::weak_ptr<Shared> weak = self;
        return {
            .start =
                [self](Display* d) {
                    self->clientList = x11::atom(d, "_NET_CLIENT_LIST");
                    self->activeWindow = x11::atom(d, "_NET_ACTIVE_WINDOW");
                    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
                    auto apps = self->applications(d);
                    self->publish(apps);
                    for (auto& app : apps) self->known.emplace(app.pid, std::move(app));
                },
            .event =
                [self](Display*, XEvent& event) {
                    if (event.type == PropertyNotify &&
                        (event.xproperty.atom == self->clientList || event.xproperty.atom == self->activeWindow))
                        self->changed = true;
                },
            .afterEvents =
                [self, weak](Display* d) {
                    if (!std::exchange(self->changed, false)) return;
                    self->rescan(d, weak);
                },
        };
    }

    Subscription subscribe(Observers Shared::*table, std::function<void(const RunningApplication&)> observer,
                           const std::shared_ptr<Shared>& self) {
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mutex);
            id = next++;
            (this->*table).emplace(id, std::move(observer));
        }
        std::weak_ptr<Shared> weak = self;
        return Subscription([weak, table, id] {
            if (auto shared = weak.lock()) {
                std::lock_guard lock(shared->mutex);
                ((*shared).*table).erase(id);
            }
        });
    }
};

std::unique_ptr<X11Workspace> X11Workspace::open(X11EventThread& events, Executor& main) {
    auto display = x11::openDisplay();
    if (!display) return nullptr;
    auto shared = std::make_shared<Shared>(main);
    shared->display = std::move(display);
    auto watch = events.add(shared->source(shared));
    return std::unique_ptr<X11Workspace>(new X11Workspace(std::move(shared), std::move(watch)));
}

X11Workspace::X11Workspace(std::shared_ptr<Shared> shared, Subscription watch)
    : shared_(std::move(shared)), watch_(std::move(watch)) {}

X11Workspace::~X11Workspace() = default;

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    for (auto& app : runningApplications())
        if (app.isActive) return app;
    return std::nullopt;
}

std::optional<RunningApplication> X11Workspace::runningApplication(ProcessId pid) {
    const auto find = [pid](std::vector<RunningApplication> apps) -> std::optional<RunningApplication> {
        for (auto& app : apps)
            if (app.pid == pid) return std::move(app);
        return std::nullopt;
    };
    if (auto apps = shared_->published()) {
        if (auto found = find(std::move(*apps))) return found;
    }
    // A window mapped a moment ago may not have reached the watcher's copy yet.
    // Held across another caller's round trips: never by a thread that must not wait.
    MURMURELLE_CHECK_MAY_WAIT("X11Workspace display");
    std::lock_guard lock(shared_->displayMutex);
    return find(shared_->applications(shared_->display.get()));
}

std::vector<RunningApplication> X11Workspace::runningApplications() {
    if (auto apps = shared_->published()) return std::move(*apps);
    MURMURELLE_CHECK_MAY_WAIT("X11Workspace display");
    std::lock_guard lock(shared_->displayMutex);
    return shared_->applications(shared_->display.get());
}

ProcessId X11Workspace::ownPid() {
    return ProcessId(getpid());
}

Subscription X11Workspace::observeLaunches(std::function<void(const RunningApplication&)> observer) {
    return shared_->subscribe(&Shared::launches, std::move(observer), shared_);
}

Subscription X11Workspace::observeTerminations(std::function<void(const RunningApplication&)> observer) {
    return shared_->subscribe(&Shared::terminations, std::move(observer), shared_);
}

std::optional<std::vector<WindowInfo>> X11Workspace::onScreenWindows() {
    MURMURELLE_CHECK_MAY_WAIT("X11Workspace display");
    std::lock_guard lock(shared_->displayMutex);
    Display* d = shared_->display.get();
    const auto clients = x11::clientsFrontToBack(d);
    if (!clients) return std::nullopt;
    std::vector<WindowInfo> result;
    for (const Window id : *clients) {
        const auto window = x11::describe(d, id);
        if (window.hidden) continue;
        WindowInfo info;
        info.id = WindowId(id);
        info.layer = window.layer;
        info.ownerPid = window.pid;
        info.ownerName = window.className;
        info.title = window.title;
        info.frame = window.frame;
        result.push_back(std::move(info));
    }
    return result;
}

}  // namespace murmurelle
