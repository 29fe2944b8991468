/*
 * Brings up a private headless desktop, runs text hosts on it and takes it all down again. The
 * order of start-up matters: the X server, the session bus, the accessibility bus, then the window
 * manager, with the addresses of the first two put in this process's environment so that later
 * children and the tests' own connections find them. Hosts are then launched one by one and polled
 * until they can take keys. Each pid is kept in one of two lists, which endAll() empties, hosts
 * first.
 */
#include "DesktopSession.h"

#include "AccessibleField.h"
#include "QuietSessionBus.h"

#include "MurmurelleDesktopX11/AccessibilityBus.h"
#include "MurmurelleDesktopX11/EwmhWindows.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// Under LeakSanitizer: the desktop libraries keep their type tables, caches and connections until
// exit on purpose. Our own code's leaks are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libatspi\nleak:libdbus-1\nleak:libX11\n"
           "leak:libXi\nleak:libxcb\n";
}

namespace murmurelle::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// Tries the PATH entries in order. With "/usr/bin:/bin", `start` goes 0, 9, then 14, one past the
// length of 13, which ends the loop; find() returning npos on the last entry is cut back to the
// length by min().
std::optional<std::string> onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= all.size()) {
        const auto end = std::min(all.find(':', start), all.size());
        const std::string candidate = all.substr(start, end - start) + "/" + name;
        if (executable(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Reads one line from `fd` within `limit`.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds limit) {
    // Read one byte at a time so that nothing after the newline is taken from the descriptor. The
    // end of the stream gives nothing, even after part of a line, so a child that dies early is
    // noticed without waiting for the limit.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char c = 0;
        const auto n = read(fd, &c, 1);
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

// What the kernel says the process is doing: a host that never shows a window is often waiting on
// something, and what it waits on says what.
std::string processState(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line, state = "unknown";
    // "State:" is six characters long, so the search for the value starts at 6: "State:\tS
    // (sleeping)" gives "S (sleeping)".
    while (std::getline(status, line))
        if (line.starts_with("State:")) state = line.substr(line.find_first_not_of(" \t", 6));
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string waitingIn;
    std::getline(wchan, waitingIn);
    return state + (waitingIn.empty() || waitingIn == "0" ? "" : ", waiting in " + waitingIn);
}

// Whether the window manager lists a window of `pid` among its clients.
bool hasManagedWindow(Display* display, pid_t pid) {
    const auto clients = x11::clientsFrontToBack(display);
    if (!clients) return false;
    return std::any_of(clients->begin(), clients->end(),
                       [&](Window window) { return x11::describe(display, window).pid == ProcessId(pid); });
}

}  // namespace

bool windowManagerCaughtUp(Display* d, std::chrono::milliseconds limit) {
    // A new window for each call: an answer found on it can only be to this call's request, never
    // left over from an earlier one. It is never mapped, so it cannot take the focus from a host.
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // Sent again now and then: one sent before the window manager listens to the root reaches nobody.
    const auto ask = [&] {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = probe;
        request.xclient.message_type = x11::atom(d, "_NET_REQUEST_FRAME_EXTENTS");
        request.xclient.format = 32;
        // The window manager is the client that selects SubstructureRedirectMask on the root
        // window, so an event sent there with this mask reaches it.
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XSync(d, False);
    };
    auto askedAt = std::chrono::steady_clock::now();
    ask();
    const bool answered = eventually(
        [&] {
            if (x11::cardinals(d, probe, "_NET_FRAME_EXTENTS").has_value()) return true;
            if (std::chrono::steady_clock::now() - askedAt > 500ms) {
                askedAt = std::chrono::steady_clock::now();
                ask();
            }
            return false;
        },
        limit);
    XDestroyWindow(d, probe);
    XSync(d, False);
    return answered;
}

// The file as it is now, read afresh at each call, so tests can poll it. A file that cannot be
// opened reads as an empty string.
std::string Host::text() const {
    std::ifstream file(output, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::optional<std::array<int, 3>> Host::drawnCaret() const {
    std::ifstream file(output + ".caret");
    std::array<int, 3> caret{};
    // A file that is absent or does not yet hold three numbers gives nothing, never a caret filled
    // in part.
    if (!(file >> caret[0] >> caret[1] >> caret[2])) return std::nullopt;
    return caret;
}

namespace {
// Kept after endShared(), so a later shared() returns the same ended session instead of starting a
// second one.
DesktopSession* sharedSession = nullptr;
}

DesktopSession& DesktopSession::shared() {
    if (!sharedSession) sharedSession = new DesktopSession;
    return *sharedSession;
}

void DesktopSession::endShared() {
    if (sharedSession) sharedSession->endAll();
}

DesktopSession::DesktopSession() {
    // start() can fail with some processes already running; endAll() stops those, and skipReason_
    // stays set for the tests to read.
    if (!start()) endAll();
}

pid_t DesktopSession::spawn(const std::vector<std::string>& argv, int keepFd,
                            const std::vector<std::string>& extraEnvironment) {
    // The child's environment is made here, not with setenv: the test's threads (the accessibility
    // backend's dispatcher among them) read the environment while they run.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        // The name is kept with its "=", so that only whole names match: QT=1 gives "QT=", which
        // "QT_QPA_PLATFORM=xcb" does not start with, and the variable stays.
        const auto name = variable.substr(0, variable.find('=') + 1);
        const bool replaced = std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                                          [&](const std::string& extra) { return extra.starts_with(name); });
        if (!replaced) environment.emplace_back(variable);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    // These pointers lead into the strings of `environment`, which must not change from here until
    // execve(). Both arrays are filled before fork() because a child of a threaded program should
    // not allocate memory.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Ends with the test program, whatever way it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended between fork() and prctl(), its death signal will never come. The
        // child then has another parent, and leaves by itself.
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        if (!std::getenv("MURMURELLE_SESSION_VERBOSE")) {
            dup2(null, 1);
            dup2(null, 2);
        }
        // Descriptors inherited from the test program are closed, except the one the child is to
        // write to. A child holding another's pipe open would keep readLine() from seeing that
        // pipe end.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd) close(fd);
        // execve() does not search PATH, so argv[0] has to be a path already, which is why start()
        // goes through onPath(). If it fails, _exit() leaves without running the test program's
        // exit handlers in the child.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

void DesktopSession::stop(pid_t pid) {
    // A failed fork() gives -1 and an ended host has 0; kill() would take these as every process
    // it may signal, or the whole process group.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // 50 tries of 20 ms give the process about one second to end by itself before SIGKILL. Both
    // ways out reap it, so no zombie is left.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool DesktopSession::start() {
    const auto xvfb = onPath("Xvfb");
    const auto dbus = onPath("dbus-daemon");
    const auto openbox = onPath("openbox");
    const std::string launcher = "/usr/libexec/at-spi-bus-launcher";
    // The comma operator stores the reason and then returns false; the checks below use the same
    // form. They come before anything is started, so a machine lacking a program skips at once.
    if (!xvfb) return skipReason_ = "Xvfb is not installed (package xvfb)", false;
    if (!dbus) return skipReason_ = "dbus-daemon is not installed (package dbus)", false;
    if (!openbox) return skipReason_ = "openbox is not installed (package openbox)", false;
    if (!executable(launcher))
        return skipReason_ = "at-spi-bus-launcher is not installed (package at-spi2-core)", false;
    if (!fs::exists("/usr/share/dbus-1/services/ca.desrt.dconf.service"))
        return skipReason_ = "the settings store is not installed (package dconf-service)", false;
    if (!executable(MURMURELLE_GTK_HOST) || !executable(MURMURELLE_QT_HOST))
        return skipReason_ = "the text hosts were not built", false;

    // The pid in the name keeps test programs running side by side out of each other's files.
    scratch_ = (fs::temp_directory_path() / ("murmurelle-x11-" + std::to_string(getpid()))).string();
    fs::create_directories(scratch_);
    setenv("XDG_RUNTIME_DIR", scratch_.c_str(), 1);
    chmod(scratch_.c_str(), 0700);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) return skipReason_ = "no pipe", false;
    // With -displayfd the server picks a free display and writes its number to the descriptor once
    // it is ready: "99" becomes DISPLAY=":99". The descriptor has the same number in the child
    // because `keepFd` leaves it open.
    xServer_ = spawn({*xvfb, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                      "tcp", "-noreset"},
                     pipeFds[1]);
    started_.push_back(xServer_);
    // The child must hold the only write end: with this copy open, a server that died would leave
    // readLine() waiting for the whole limit.
    close(pipeFds[1]);
    const auto number = readLine(pipeFds[0], kSessionLimit);
    close(pipeFds[0]);
    if (!number || number->empty()) return skipReason_ = "Xvfb did not start", false;
    setenv("DISPLAY", (":" + *number).c_str(), 1);

    if (pipe(pipeFds) != 0) return skipReason_ = "no pipe", false;
    // Only the settings store may start by itself: the accessibility bus keeps its switch there.
    const auto busConfig = writeQuietSessionBusConfig(scratch_, {"ca.desrt.dconf.service"});
    // The address comes back through a pipe as the display number did. With --nofork the daemon
    // keeps the pid that spawn() returned, the one stop() will signal.
    started_.push_back(spawn({*dbus, "--config-file=" + busConfig, "--nofork", "--nopidfile",
                              "--print-address=" + std::to_string(pipeFds[1])},
                             pipeFds[1]));
    close(pipeFds[1]);
    const auto address = readLine(pipeFds[0], kSessionLimit);
    close(pipeFds[0]);
    if (!address || address->empty()) return skipReason_ = "the session bus did not start", false;
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    // An inherited address would lead to another session's accessibility bus, and NO_AT_BRIDGE
    // would keep GTK hosts off it.
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("NO_AT_BRIDGE");

    started_.push_back(spawn({launcher, "--launch-immediately"}));
    if (!eventually([] { return accessibility_bus::answers(500ms); }))
        return skipReason_ = "the accessibility bus did not answer", false;
    // Qt programs put themselves on the bus only once it says it is enabled; launch() waits for that.
    if (!accessibility_bus::enable(kSessionLimit))
        return skipReason_ = "the accessibility bus could not be enabled", false;

    started_.push_back(spawn({*openbox, "--sm-disable"}));
    auto display = x11::openDisplay();
    if (!display) return skipReason_ = "no connection to Xvfb", false;
    if (!eventually([&] {
            return x11::cardinal(display.get(), DefaultRootWindow(display.get()), "_NET_SUPPORTING_WM_CHECK")
                .has_value();
        }))
        return skipReason_ = "openbox did not start", false;
    // It names itself before its start-up is over; a host mapped before then is managed without the focus.
    if (!windowManagerCaughtUp(display.get(), kSessionLimit))
        return skipReason_ = "openbox did not answer a request for frame extents", false;
    return true;
}

std::optional<Host> DesktopSession::launch(HostToolkit toolkit, HostField field) {
    Host host;
    host.toolkit = toolkit;
    // Only this host may be missing without skipping the whole session: start() requires the GTK
    // and Qt ones.
    if (toolkit == HostToolkit::gtk4 && !executable(MURMURELLE_GTK4_HOST)) return std::nullopt;
    host.title = std::string(toolkit == HostToolkit::gtk    ? "Hôte GTK "
                             : toolkit == HostToolkit::gtk4 ? "Hôte GTK 4 "
                             : toolkit == HostToolkit::qt   ? "Hôte Qt "
                                                            : "Hôte X ") +
                 std::to_string(++nextHost_);
    // Title and file share one number, never used twice in a session, so the wait below cannot
    // take an earlier host's file for this one's.
    host.output = scratch_ + "/host-" + std::to_string(nextHost_) + ".txt";
    const char* mode = field == HostField::entry                 ? "entry"
                       : field == HostField::password            ? "password"
                       : field == HostField::copy                ? "copy"
                       : field == HostField::withoutEditableText ? "plain"
                       : field == HostField::flatExtents         ? "flat"
                                                                 : "area";
    if (toolkit == HostToolkit::plainX)
        host.pid = spawn({MURMURELLE_PLAIN_X_HOST, host.title, host.output});
    else if (toolkit == HostToolkit::gtk4)
        // Xvfb has no GL: GTK 4 draws with cairo there.
        host.pid =
            spawn({MURMURELLE_GTK4_HOST, host.title, host.output}, -1, {"GSK_RENDERER=cairo", "GDK_BACKEND=x11"});
    else
        host.pid = spawn(
            {toolkit == HostToolkit::gtk ? MURMURELLE_GTK_HOST : MURMURELLE_QT_HOST, host.title, mode, host.output}, -1,
            {"QT_QPA_PLATFORM=xcb"});
    // Listed before the wait, so that endAll() knows of the host whatever comes of it.
    hosts_.push_back(host.pid);
    lastLaunchFailure_.clear();
    // What the host has not shown yet, the furthest it got: said when it never gets there.
    std::string missing = "no connection to the X server";
    // An exit makes the condition below return true to stop the polling at once; `!exited` after
    // it then turns that into a failure.
    bool exited = false;
    auto display = x11::openDisplay();
    const bool shown =
        display && eventually([&] {
            int status = 0;
            if (waitpid(host.pid, &status, WNOHANG) == host.pid) {
                missing = WIFEXITED(status) ? "it exited with status " + std::to_string(WEXITSTATUS(status))
                                            : "it was killed by signal " + std::to_string(WTERMSIG(status));
                exited = true;
                return true;  // nothing more will come
            }
            const auto active = x11::activeWindow(display.get());
            // The steps are checked from the outside in: active window, output file, focused field
            // on the bus. Each poll starts again from the first, so a host that loses the focus
            // meanwhile is not taken as ready.
            if (!active || x11::describe(display.get(), *active).pid != host.pid) {
                missing = hasManagedWindow(display.get(), host.pid)
                              ? "its window came but never got the focus (the active window is " +
                                    (active ? "\"" + x11::describe(display.get(), *active).title.value_or("") + "\""
                                            : std::string("none")) +
                                    ")"
                              : "its window never came (the window manager lists none of it)";
                return false;
            }
            if (!fs::exists(host.output)) {
                missing = "it never wrote its field's text";
                return false;
            }
            // A bare X window has nothing on the accessibility bus to wait for.
            if (toolkit == HostToolkit::plainX) return true;
            switch (focusedTextOnTheBus(host.pid, 2s)) {
                case FocusedTextOnTheBus::shown: return true;
                case FocusedTextOnTheBus::noBus: missing = "the accessibility bus did not answer"; break;
                case FocusedTextOnTheBus::applicationMissing:
                    missing = "its application never came on the accessibility bus";
                    break;
                case FocusedTextOnTheBus::noFocusedText:
                    missing = "on the accessibility bus, its field never had the focus";
                    break;
            }
            return false;
        }) &&
        !exited;
    if (!shown) {
        lastLaunchFailure_ = host.title + " (pid " + std::to_string(host.pid) + ") did not come up within " +
                             std::to_string(kSessionLimit.count() / 1000) + " s: " + missing;
        if (!exited) lastLaunchFailure_ += " (its process: " + processState(host.pid) + ")";
        std::fprintf(stderr, "DesktopSession: %s\n", lastLaunchFailure_.c_str());
        if (exited) {
            std::erase(hosts_, host.pid);  // reaped already: its pid may be another's by now
            return std::nullopt;
        }
        // Still running but not ready: it is stopped here, as the caller gets no Host to end it
        // with.
        end(host);
        return std::nullopt;
    }
    return host;
}

void DesktopSession::end(Host& host) {
    stop(host.pid);
    std::erase(hosts_, host.pid);
    // Makes a second end() harmless, since stop() returns at once on 0.
    host.pid = 0;
}

void DesktopSession::killXServer() {
    if (xServer_ == 0) return;
    kill(xServer_, SIGKILL);
    waitpid(xServer_, nullptr, 0);
    // Reaped above, so it leaves the list: endAll() must not signal a pid that may have gone to
    // another process.
    std::erase(started_, xServer_);
    xServer_ = 0;
}

void DesktopSession::endAll() {
    // Hosts go first, while their server and buses still run. Clearing each list lets endAll() run
    // again with nothing left to stop.
    for (const pid_t pid : hosts_) stop(pid);
    hosts_.clear();
    // GLib's shared session connection, which the program's trust watch holds, raises SIGTERM in this
    // process when its bus goes away: a benchmark ended that way loses its last figures and its status.
    if (!started_.empty()) {
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
    }
    // In reverse, so that openbox ends before the buses and the X server it was started on.
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) stop(*it);
    started_.clear();
    if (!scratch_.empty()) {
        // Taking the error code keeps remove_all() from throwing if something in the folder cannot
        // be removed.
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }
}

}  // namespace murmurelle::testing
