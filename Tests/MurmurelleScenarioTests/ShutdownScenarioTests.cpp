// Quitting the whole program, as the composition root builds it, while it is busy: a correction being
// typed into the host, a window being captured and read, a suggestion being generated, a model being
// downloaded. Each kind of work is interrupted many times, at different moments; every time the
// program must be gone within the limit, and the sanitizer builds must have nothing to say.
// GLib's headers first: Qt's keyword macros would rewrite their "signals".
#include "SilentSecretService.h"

#include "ProgramRun.h"

#include "LoopbackHttpServer.h"
#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "MurmurelleBase/Text.h"
#include "QuietSessionBus.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>

namespace murmurelle::testing {
namespace {

constexpr int kQuits = 20;
// Instrumented code runs several times slower, and the recogniser's model load, which nothing can
// interrupt, then outlasts 2 s by itself. Under ThreadSanitizer, which also watches every allocation of
// the uninstrumented recogniser, a quit during that load took up to 24 s on a busy machine.
#if defined(__SANITIZE_THREAD__)
constexpr auto kQuitLimit = 40s;
#elif defined(__SANITIZE_ADDRESS__)
constexpr auto kQuitLimit = 10s;
#else
constexpr auto kQuitLimit = 2s;
#endif

using Clock = std::chrono::steady_clock;

// Runs the loop for a while, so that the quits of a series land at different points of the work.
void letItRun(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    runLoopUntil([&] { return Clock::now() >= until; }, time + 1s);
}

// The status menu's "Quitter" ends the event loop; main.cpp then destroys the root, whose stop() ends
// every part that works. Once stopped, nothing of the program touches the desktop any more, however
// long the loop goes on. How long the quit took; the longest of a series goes into the test's report.
std::chrono::milliseconds quit(std::unique_ptr<ProgramRun>& run) {
    static std::chrono::milliseconds longest{0};
    static std::string series;
    if (const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name(); name != series) {
        series = name;
        longest = {};
    }
    const auto start = Clock::now();
    run->app().quit();
    EXPECT_EQ(run->quits, 1) << "the program did not ask the event loop to end";
    run->root().stop();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const std::string field = run->fieldText();
    letItRun(30ms);
    EXPECT_EQ(run->fieldText(), field) << "the host's field changed after the program stopped";
    run->root().stop();  // a second stop finds nothing left to end
    const auto destroyed = Clock::now();
    run.reset();
    took += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - destroyed);
    longest = std::max(longest, took);
    ::testing::Test::RecordProperty("longestQuitMs", std::to_string(longest.count()));
    return took;
}

// A session bus of the test's own that starts nothing by itself, named by the process's environment:
// GLib keeps the first session bus it meets for the whole process. Its socket sits in a short folder of
// its own: a socket's path has a hundred characters at most.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        char name[] = "/tmp/murmurelle-bus-XXXXXX";
        if (!::mkdtemp(name)) {
            skipReason_ = "no folder for the bus";
            return;
        }
        folder_ = name;
        const fs::path& folder = folder_;
        const std::string dbus = "/usr/bin/dbus-daemon";
        if (::access(dbus.c_str(), X_OK) != 0) {
            skipReason_ = "dbus-daemon is not installed (package dbus)";
            return;
        }
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        const std::string config = "--config-file=" + writeQuietSessionBusConfig(folder);
        int fds[2];
        if (::pipe(fds) != 0) return;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(fds[1], 1);
            for (int fd = 3; fd < 1024; ++fd) ::close(fd);
            ::execl(dbus.c_str(), dbus.c_str(), config.c_str(), "--nofork", "--nopidfile", "--print-address=1",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string address;
        for (char c = 0; ::poll(std::array{pollfd{fds[0], POLLIN, 0}}.data(), 1, 10'000) > 0 &&
                         ::read(fds[0], &c, 1) == 1 && c != '\n';)
            address += c;
        ::close(fds[0]);
        if (address.empty()) {
            skipReason_ = "the session bus did not start";
            return;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateSessionBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }
    const std::string& skipReason() const { return skipReason_; }

private:
    fs::path folder_;
    pid_t pid_ = 0;
    std::string skipReason_;
};

ProcessId hostPid(ProgramRun& run) {
    const auto front = run.root().simulatedDesktop()->workspace().frontmostApplication();
    return front ? front->pid : 0;
}

TEST(ShutdownScenario, QuitsWhileACorrectionIsTypedIntoTheHost) {
    ScenarioHome home("quit-while-writing");
    useTinyModels();
    writeSettings(home.folders());
    const std::string reply = "Merci pour ton message, à demian ";
    for (int i = 0; i < kQuits; ++i) {
        SCOPED_TRACE("quit " + std::to_string(i));
        auto run = std::make_unique<ProgramRun>();
        ASSERT_TRUE(run->launched());
        run->desktop().type(reply);
        ASSERT_TRUE(runLoopUntil(
            [&] { return run->overlayShown() && run->root().surfaces().ghostWindow()->isShowingCorrection(); }, 30s))
            << run->fieldText();
        // A slow host from now on: the correction's keys land one after the other.
        run->desktop().setHostDelay(hostPid(*run), 15ms);
        ASSERT_TRUE(run->press(Binding{keycode::tab, 0}, u"\t"));
        ASSERT_TRUE(runLoopUntil([&] { return run->fieldText() != reply; }, 10s)) << "no key of the write landed";
        letItRun(std::chrono::milliseconds(i % 5 * 10));
        EXPECT_LT(quit(run), kQuitLimit);
    }
}

TEST(ShutdownScenario, QuitsWhileTheWindowIsCapturedAndRead) {
    ScenarioHome home("quit-while-capturing");
    useTinyModels();
    writeSettings(home.folders(), "\"captureEnabled\": true");
    // The capture leaves its image in the trace folder just before the recognition starts: that is how
    // the test sees it under way.
    const fs::path traces = fs::path(*Environment::process().get("XDG_DATA_HOME")).parent_path() / "runtime";
    fs::create_directories(traces);
    ::chmod(traces.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", traces.c_str(), 1);
    ::setenv("MURMURELLE_PREDICT_LOG", "1", 1);
    auto capturedImages = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(traces))
            count += entry.path().filename().string().starts_with("murmurelle-capture-");
        return count;
    };
    for (int i = 0; i < kQuits; ++i) {
        SCOPED_TRACE("quit " + std::to_string(i));
        for (const auto& entry : fs::directory_iterator(traces))
            if (entry.path().filename().string().starts_with("murmurelle-capture-")) fs::remove(entry.path());
        auto run = std::make_unique<ProgramRun>();
        ASSERT_TRUE(run->launched());
        run->desktop().setScreenRecording(true);
        run->desktop().type("Bonjour, je voulais te dire que ");
        ASSERT_TRUE(runLoopUntil([&] { return capturedImages() > 0; }, 30s)) << "no capture started";
        letItRun(std::chrono::milliseconds(i % 5 * 20));
        EXPECT_LT(quit(run), kQuitLimit);
    }
    ::unsetenv("MURMURELLE_PREDICT_LOG");
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(ShutdownScenario, QuitsWhileASuggestionIsGenerated) {
    ScenarioHome home("quit-while-generating");
    useTinyModels();
    writeSettings(home.folders());
    for (int i = 0; i < kQuits; ++i) {
        SCOPED_TRACE("quit " + std::to_string(i));
        auto run = std::make_unique<ProgramRun>();
        ASSERT_TRUE(run->launched());
        run->desktop().type("Bonjour, je ");
        ASSERT_TRUE(runLoopUntil([&] { return run->app().predictor().isModelReady(); }, 60s))
            << "the tiny model did not load";
        // Each key asks for a suggestion; the quit comes a little later each time.
        run->desktop().type("voulais ");
        letItRun(std::chrono::milliseconds(i * 5));
        EXPECT_LT(quit(run), kQuitLimit);
    }
}

// A keyring on the session bus that never answers, as one showing its password prompt to nobody: the
// history's first opening waits for it, and a quit does not.
TEST(ShutdownScenario, QuitsWhileTheKeyringNeverAnswers) {
    ScenarioHome home("quit-while-the-keyring-is-silent");
    useTinyModels();
    writeSettings(home.folders(), "\"personalizationEnabled\": true");
    PrivateSessionBus bus;
    if (!bus.skipReason().empty()) GTEST_SKIP() << bus.skipReason();
    SilentSecretService keyring;
    ASSERT_TRUE(keyring.owned()) << "the test's keyring did not take the Secret Service's name";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("quit " + std::to_string(i));
        const int callsBefore = keyring.callsSwallowed();
        auto run = std::make_unique<ProgramRun>();
        ASSERT_TRUE(run->launched());
        ASSERT_TRUE(runLoopUntil([&] { return keyring.callsSwallowed() > callsBefore; }, 30s))
            << "the program never asked the keyring";
        letItRun(std::chrono::milliseconds(i * 100));
        EXPECT_LT(quit(run), kQuitLimit);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(ShutdownScenario, QuitsWhileAModelIsDownloaded) {
    ScenarioHome home("quit-while-downloading");
    useTinyModels();
    writeSettings(home.folders());
    LoopbackHttpServer server;
    // A model file that stops coming after its first bytes, as a slow network would.
    server.route("/model.gguf", HttpReply{.body = std::string(1 << 20, 'm'), .holdAfter = 64 * 1024});
    const DownloadableModel model{"ghost-test", "Modèle d'essai", "essai.gguf", server.url("/model.gguf"), 1};
    for (int i = 0; i < kQuits; ++i) {
        SCOPED_TRACE("quit " + std::to_string(i));
        auto run = std::make_unique<ProgramRun>();
        ASSERT_TRUE(run->launched());
        run->root().preferences().modelDownloads().download(model);
        ASSERT_TRUE(server.waitForRequests("/model.gguf", i + 1)) << "the download never reached the server";
        letItRun(std::chrono::milliseconds(i % 5 * 10));
        EXPECT_LT(quit(run), kQuitLimit);
        EXPECT_FALSE(fs::exists(home.folders().modelsFolder() / model.filename))
            << "a partial file took the model's name";
    }
    server.release("/model.gguf");
}

}  // namespace
}  // namespace murmurelle::testing
