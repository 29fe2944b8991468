// The whole program, as `make run` starts it, idle in a long document of a GTK host on a headless X
// session (Xvfb, a session bus, the accessibility bus, openbox): the user typed a few words at the end
// of 200 KB of text, the ghost shows, and nothing is pressed for 30 s. The figures are shares of one
// core (processor time over wall time) for the program and for the host, beside what the host costs
// on its own over 10 s, and the passes the program ran.
//
// The program's headers name an enumerator `emit`: they come before Qt defines it.
#include "Murmurelle/CompositionRoot.h"
#include "Murmurelle/ProgramStart.h"
#include "Murmurelle/QtSurfaces.h"

#include "DesktopSession.h"

#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleDesktopX11/AccessibilityBus.h"
#include "MurmurelleDesktopX11/AtspiAccessibility.h"
#include "MurmurelleDesktopX11/XTestKeyboard.h"
#include "MurmurelleOverlay/OverlayWindow.h"

#include "Support/ProcessTimes.h"
#include "Support/SmokeRun.h"
#include "Support/TimingReporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DesktopSession;
using testing::HostField;
using testing::HostToolkit;

using bench::cpuSecondsOf;

// Qt's event loop turned until `condition` holds or `limit` passes.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The program's own event loop for `span`, as it runs when nobody touches anything.
void runFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

std::string longDocument() {
    const std::string line =
        "Bonjour à tous, la réunion de demain est déplacée à jeudi matin ; merci de confirmer votre "
        "présence avant ce soir et n'hésitez pas à me contacter pour toute question sur l'ordre du jour.\n";
    std::string text;
    while (text.size() < 200 * 1024) text += line;
    return text;
}

// The host's focused text area, filled with the document through its editable text, the caret at its end.
bool fillHost(const testing::Host& host, const std::u16string& document) {
    SerialQueue queue{"bench.fill"};
    auto accessibility = AtspiAccessibility::open(queue);
    if (!accessibility) return false;
    std::optional<AXElement> field;
    testing::eventually([&] {
        const auto app = accessibility->application(host.pid);
        field = accessibility->copyAttribute(app, "AXFocusedUIElement").as<AXElement>();
        return field.has_value();
    });
    if (!field || accessibility->setAttribute(*field, "AXValue", document) != AXError::success) return false;
    const auto end = std::int64_t(document.size());
    if (!testing::eventually([&] { return host.text().size() + 1 >= text::fromUtf16(document).size(); }, 30s))
        return false;
    accessibility->setAttribute(*field, "AXSelectedTextRange", AXRange{end, 0});
    return testing::eventually([&] {
        return accessibility->copyAttribute(*field, "AXSelectedTextRange").as<AXRange>() == AXRange{end, 0};
    });
}

void BM_ProgramIdleInALongDocument30s(benchmark::State& state) {
    if (!DesktopSession::shared().skipReason().empty())
        return state.SkipWithError(DesktopSession::shared().skipReason().c_str());
    accessibility_bus::enable(2000ms);
    auto host = DesktopSession::shared().launch(HostToolkit::gtk, HostField::area);
    if (!host) return state.SkipWithError(DesktopSession::shared().lastLaunchFailure().c_str());
    if (!fillHost(*host, text::toUtf16(longDocument())))
        return state.SkipWithError("the host did not take the document");

    auto root = std::make_unique<CompositionRoot>(DesktopBackend::x11, [] {});
    root->start();
    if (!pumpUntil([&] { return root->app().launched(); }, 30s))
        return state.SkipWithError("the program did not start");
    // The first passes see the field as it was at the focus: only what is typed after them is answered.
    const int seen = root->app().passesRun();
    if (!pumpUntil([&] { return root->app().passesRun() > seen + 2; }, testing::kSessionLimit))
        return state.SkipWithError("the program ran no pass over the field");
    auto keyboard = XTestKeyboard::open();
    if (!keyboard) return state.SkipWithError("XTest did not open");
    keyboard->typeText(u"Bonjour je ");
    const OverlayWindow* ghost = root->surfaces().ghostWindow();
    // A loaded machine gives the model its processors late: the limit is the session's.
    if (!pumpUntil([&] { return ghost && ghost->isVisible(); }, testing::kSessionLimit))
        return state.SkipWithError("no ghost showed");
    runFor(2s);  // the ghost's last paints, the key grabs

    const auto quietSpan = bench::isSmokeRun() ? 1s : 10s, idleSpan = bench::isSmokeRun() ? 2s : 30s;
    for (auto _ : state) {
        const double alone = cpuSecondsOf(host->pid);
        const auto quiet = std::chrono::steady_clock::now();
        runFor(quietSpan);
        const double quietWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - quiet).count();
        const double hostAlone = 100 * (cpuSecondsOf(host->pid) - alone) / quietWall;

        const double ours = cpuSecondsOf(getpid()), theirs = cpuSecondsOf(host->pid);
        const int passes = root->app().passesRun();
        const auto start = std::chrono::steady_clock::now();
        runFor(idleSpan);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["program_core_pct"] = 100 * (cpuSecondsOf(getpid()) - ours) / wall;
        state.counters["host_core_pct"] = 100 * (cpuSecondsOf(host->pid) - theirs) / wall;
        state.counters["host_alone_core_pct"] = hostAlone;
        state.counters["passes_per_s"] = double(root->app().passesRun() - passes) / wall;
        state.counters["ghost_shown"] = ghost->isVisible() ? 1 : 0;
    }
    root.reset();
    DesktopSession::shared().end(*host);
}
BENCHMARK(BM_ProgramIdleInALongDocument30s)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    // A home of its own, for a user who went through the welcome window and has the tiny model.
    namespace fs = std::filesystem;
    std::string made = (fs::temp_directory_path() / "murmurelle-bench-XXXXXX").string();
    if (::mkdtemp(made.data()) == nullptr) return 1;
    const fs::path home = made;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    ::setenv("MURMURELLE_GGUF", MURMURELLE_TINY_MODEL, 1);
    int status = 0;
    {
        const murmurelle::Folders folders(murmurelle::Environment::process());
        fs::create_directories(folders.defaultsFile().parent_path());
        std::ofstream(folders.defaultsFile()) << R"({"onboardingDone": true})";
        murmurelle::testing::DesktopSession::shared();  // sets DISPLAY
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        int qtArgc = 1;
        char name[] = "ProgramIdleOnX11Benchmarks";
        char* qtArgv[] = {name, nullptr};
        // As the program makes it: GLib's default context stays AT-SPI's thread's.
        const auto application = murmurelle::makeApplication(qtArgc, qtArgv, false);
        status = murmurelle::bench::runBenchmarks(argc, argv, [](const murmurelle::bench::TimingReporter&) {
            std::printf(
                "program idle in a 200 KB document with the ghost shown: goal under 1 %% of a core, "
                "the host no more than on its own\n");
        });
    }
    murmurelle::testing::DesktopSession::endShared();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return status;
}
