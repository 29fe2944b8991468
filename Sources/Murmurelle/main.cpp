#include "Murmurelle/CompositionRoot.h"
#include "Murmurelle/Demo.h"
#include "Murmurelle/ProgramStart.h"
#include "Murmurelle/SingleInstance.h"
#include "Murmurelle/XSessionEnd.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleLog/Log.h"

#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Written to by the signal handler, read by the event loop: the loop sleeps until a signal comes
// instead of waking to look for one.
int quitPipe[2] = {-1, -1};

void requestQuit(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);  // async-signal-safe
}

void requestQuitAtTheSessionsEnd() {
    requestQuit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // "--demo" or "--demo=<folder>": the demo on the simulated desktop, its images in the folder.
    for (const auto& argument : arguments)
        if (argument == "--demo" || argument.starts_with("--demo="))
            return murmurelle::runDemo(argc, argv, argument == "--demo" ? "murmurelle-demo" : argument.substr(7));

    std::string error;
    const auto backend = murmurelle::DesktopChoice::pick(arguments, murmurelle::Environment::process(), error);
    if (!backend) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // Before Qt: its X11 platform aborts the process when no X server answers.
    const auto start = murmurelle::ProgramStart::choose(*backend, murmurelle::Environment::process(), error);
    if (!start) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    // Two programs on one set of folders would each rewrite the stores from their own memory and fight
    // over the history's database: the second one asks the first to come to the front, and goes.
    murmurelle::SingleInstance instance(murmurelle::Environment::process(),
                                        murmurelle::Folders(murmurelle::Environment::process()));
    if (instance.isSecond()) return instance.refuseSecondStart();
    if (const auto unguarded = instance.unguardedMessage(); !unguarded.empty())
        std::fprintf(stderr, "%s\n", unguarded.c_str());

    const auto application = murmurelle::makeApplication(argc, argv, start->offscreen);
    // An accessory program: closing its last window does not end it; the status menu's "Quitter" does.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Murmurelle"));

    // SIGINT and SIGTERM only write to a pipe; the event loop reads it and quits in its own time.
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("pipe2");
        return 1;
    }
    QSocketNotifier signalWatch(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalWatch, &QSocketNotifier::activated, application.get(), [] {
        char bytes[16];
        while (::read(quitPipe[0], bytes, sizeof bytes) > 0) {
        }
        QApplication::quit();
    });
    std::signal(SIGINT, requestQuit);
    std::signal(SIGTERM, requestQuit);

    // The program keeps one application object for its whole run, inside the root.
    static std::unique_ptr<murmurelle::CompositionRoot> root;
    root = std::make_unique<murmurelle::CompositionRoot>(
        start->backend, [] { QApplication::quit(); }, instance.guardsHistory());
    if (start->backend == murmurelle::DesktopBackend::x11 && root->backend() != murmurelle::DesktopBackend::x11) {
        std::fprintf(stderr, "Pas de bureau X11 : %s.\n", root->desktopFallback().c_str());
        root.reset();
        return 2;
    }
    // The end of the X session stops the program as "Quitter" does, whichever connection saw it first.
    murmurelle::x_session_end::install(requestQuitAtTheSessionsEnd, [] {
        if (root) root->stop();
    });
    root->start();
    if (!root->readOnlyMessage().empty()) std::fprintf(stderr, "%s\n", root->readOnlyMessage().c_str());
    instance.answerLaterStarts([] { root->app().answerSecondLaunch(); });
    const std::string fallback = start->fallback.empty() ? root->desktopFallback() : start->fallback;
    if (!fallback.empty())
        std::printf("Pas de bureau X11 (%s) : Murmurelle se rabat sur le bureau simulé.\n", fallback.c_str());
    if (root->backend() == murmurelle::DesktopBackend::x11)
        std::printf("Murmurelle tourne sur le bureau X11 %s ; Ctrl+C ou « Quitter » dans le menu pour l'arrêter.\n",
                    murmurelle::Environment::process().get("DISPLAY").value_or("").c_str());
    else
        std::puts("Murmurelle tourne sur le bureau simulé ; Ctrl+C ou « Quitter » dans le menu pour l'arrêter.");
    std::fflush(stdout);

    const int status = QApplication::exec();
    root->stop();
    if (murmurelle::x_session_end::happened()) murmurelle::x_session_end::end();
    root.reset();
    return status;
}
