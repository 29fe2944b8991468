#include "Murmurelle/ProgramStart.h"

#include "Murmurelle/CompositionRoot.h"
#include "MurmurelleBase/Environment.h"

#include "MurmurelleDesktopX11/XServerProbe.h"

#include <QApplication>

#include <cstdlib>

namespace murmurelle {
namespace {

// Sets a variable for as long as it lives, then puts it back as it was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        ::setenv(name, value, 1);
    }
    ~ScopedVariable() {
        if (before_)
            ::setenv(name_, before_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

}  // namespace

std::optional<ProgramStart> ProgramStart::choose(DesktopBackend wanted, const Environment& environment,
                                                 std::string& error) {
    if (wanted == DesktopBackend::simulated) return ProgramStart{DesktopBackend::simulated, {}, false};
    const auto display = environment.get("DISPLAY").value_or("");
    std::string reason;
    if (display.empty())
        reason = "DISPLAY ne nomme aucun serveur X";
    else if (!xServerAnswers(display, ProgramStart::displayLimit))
        reason = "aucun serveur X ne répond sur DISPLAY";
    if (reason.empty()) return ProgramStart{wanted, {}, false};
    if (wanted == DesktopBackend::x11) {
        error = "Pas de bureau X11 : " + reason + ".";
        return std::nullopt;
    }
    return ProgramStart{DesktopBackend::simulated, reason, true};
}

std::unique_ptr<QApplication> makeApplication(int& argc, char** argv, bool offscreen) {
    // Read by Qt only while it makes its dispatcher and platform: the programs the user opens from our
    // windows get the environment as it was.
    const ScopedVariable ownDispatcher("QT_NO_GLIB", "1");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::optional<ScopedVariable> offscreenPlatform;
    if (offscreen && (!platform || !*platform)) offscreenPlatform.emplace("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace murmurelle
