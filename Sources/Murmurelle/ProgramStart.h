#pragma once

// What the program settles before Qt starts: which desktop it runs on and which platform Qt draws on,
// and the QApplication itself. Qt's X11 platform aborts the process when no X server answers, so the
// X server is asked first.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class QApplication;

namespace murmurelle {

class Environment;
enum class DesktopBackend;  // CompositionRoot.h

struct ProgramStart {
    // `simulated` when no X server answers; otherwise the desktop asked for.
    DesktopBackend backend;
    // Why the program does not run on X11 although it was not told to stay off it; empty otherwise.
    std::string fallback;
    // Qt draws offscreen: there is no screen to draw on.
    bool offscreen = false;

    // How long an X server that accepts the connection may take to answer it.
    static constexpr std::chrono::seconds displayLimit{5};

    // Nothing, with `error` in the user's words, when X11 was asked for and no X server answers.
    static std::optional<ProgramStart> choose(DesktopBackend wanted, const Environment& environment,
                                              std::string& error);
};

// The program's QApplication, on the offscreen platform when `offscreen` (unless QT_QPA_PLATFORM names
// one). Qt runs its own event dispatcher, not GLib's: GLib's default context belongs to the
// accessibility bus's thread (libatspi attaches its connections there whatever it is told), and
// Qt's GLib dispatcher would run it on the main thread too.
std::unique_ptr<QApplication> makeApplication(int& argc, char** argv, bool offscreen);

}  // namespace murmurelle
