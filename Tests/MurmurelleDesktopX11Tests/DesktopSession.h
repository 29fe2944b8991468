#pragma once

// A headless X11 session for the backend's tests: Xvfb on a display it picks itself, a session bus,
// the accessibility bus and openbox, and the small text hosts. Every process is started here and
// ended here, by pid; each dies with the test program too (parent-death signal).

#include <sys/types.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace murmurelle::testing {

// `plainX`: a bare X window that speaks no AT-SPI; its output lists the keys it was given, one a line.
// `gtk4`: a GTK 4 window whose one field is a text view, whatever field is asked for.
enum class HostToolkit { gtk, qt, plainX, gtk4 };
// `copy`: an entry, and the host puts "Texte copié ✓" on the clipboard (GTK only). `withoutEditableText`
// (Qt only): an editor that edits its text itself, whose accessible text can be read but not written.
// `flatExtents` (Qt only): that editor beside a gutter, whose characters' extents have no height and
// stand off by the gutter's width, as KTextEditor's; its host writes where it draws its caret.
enum class HostField { entry, password, area, copy, withoutEditableText, flatExtents };

struct Host {
    pid_t pid = 0;
    HostToolkit toolkit = HostToolkit::gtk;
    std::string title;
    std::string output;  // where the host writes its field's text

    std::string text() const;
    // Where a `flatExtents` host draws its caret, on the screen: x, top, height.
    std::optional<std::array<int, 3>> drawnCaret() const;
};

class DesktopSession {
public:
    // The one session of the program, started at first use; skipReason() says why it could not be.
    static DesktopSession& shared();
    // Ends the shared session's processes, if it was ever started.
    static void endShared();
    const std::string& skipReason() const { return skipReason_; }

    // A host window, mapped and active, with the keyboard focus in its field and that field on the
    // accessibility bus; nothing if it did not get there within kSessionLimit, and then
    // lastLaunchFailure() (also written to stderr) says which of these never came.
    std::optional<Host> launch(HostToolkit toolkit, HostField field);
    const std::string& lastLaunchFailure() const { return lastLaunchFailure_; }
    void end(Host& host);
    void endAll();
    // Kills the session's X server where it stands, as the end of a session does; the bus stays.
    void killXServer();

private:
    DesktopSession();
    bool start();
    pid_t spawn(const std::vector<std::string>& argv, int keepFd = -1,
                const std::vector<std::string>& extraEnvironment = {});
    static void stop(pid_t pid);

    std::string skipReason_;
    std::string lastLaunchFailure_;
    std::vector<pid_t> started_;  // the session's own processes, last started first ended
    pid_t xServer_ = 0;
    std::vector<pid_t> hosts_;
    std::string scratch_;
    int nextHost_ = 0;
};

// A host for the length of one test, ended even when the test fails.
struct ScopedHost {
    explicit ScopedHost(HostToolkit toolkit, HostField field = HostField::entry)
        : host(DesktopSession::shared().launch(toolkit, field)) {}
    ~ScopedHost() {
        if (host) DesktopSession::shared().end(*host);
    }
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;
    std::optional<Host> host;
};

// How long a test waits for the session's state it needs: a toolkit program started, its window mapped
// and its field on the accessibility bus, a key through the server. On a two-core machine busy with
// builds, a GTK or Qt host alone has been seen to take more than 13 s; waits end as soon as the state
// holds, so only a failing test pays the whole of it.
inline constexpr std::chrono::milliseconds kSessionLimit{90000};

// Whether the window manager answered, within `limit`, a request sent now: it handles what reaches it in
// order, so what it meant to do for windows mapped before (manage them, focus one) is then done; and
// one that just started is past its start-up, which manages what is already mapped without focusing it.
bool windowManagerCaughtUp(_XDisplay* display, std::chrono::milliseconds limit);

// Polls `condition` every 20 ms until it holds or `limit` passes.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = kSessionLimit);

}  // namespace murmurelle::testing

#include <thread>

template <class Condition>
bool murmurelle::testing::eventually(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
