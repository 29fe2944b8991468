// The end of the X session (a logout kills the X server) with the program running on it: the program
// stops as "Quitter" stops it, once, and ends with status 0, the history's last write kept. A program of
// its own, since the session does not outlive it.
#include "DesktopSession.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleDesktopX11/XConnectionLoss.h"
#include "MurmurelleDesktopX11/XTestKeyboard.h"
#include "MurmurellePersonalization/TypingHistoryDatabase.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "MurmurellePlatform/SecretStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::HostToolkit;
using testing::ScopedHost;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The program, started as the user starts it, on the session's display and bus.
struct ProgramProcess {
    explicit ProgramProcess(const fs::path& output) {
        pid = ::fork();
        if (pid == 0) {
            ::setenv("MURMURELLE_GGUF", MURMURELLE_TINY_MODEL, 1);
            ::unsetenv("QT_QPA_PLATFORM");
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::execl(MURMURELLE_PROGRAM, MURMURELLE_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~ProgramProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit status within `limit`; nothing while it still runs.
    std::optional<int> waitForEnd(std::chrono::milliseconds limit) {
        std::optional<int> status;
        eventually(
            [&] {
                int raw = 0;
                if (::waitpid(pid, &raw, WNOHANG) != pid) return false;
                pid = 0;
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return true;
            },
            limit);
        return status;
    }
    pid_t pid = 0;
};

TEST(SessionEndOnX, XServerGoneStopsInOrderAndKeepsTheHistorysLastWrite) {
    auto& session = testing::DesktopSession::shared();
    if (!session.skipReason().empty()) GTEST_SKIP() << session.skipReason();
    // This test's own connections go with the server too: they must not end the test.
    x11_session::handleConnectionLoss([] {});
    const Folders folders(Environment::process());
    fs::create_directories(folders.defaultsFile().parent_path());
    std::ofstream(folders.defaultsFile())
        << R"({"onboardingDone": true, "personalizationEnabled": true, "storeWithoutAccepted": true})";

    ScopedHost editor(HostToolkit::gtk);
    ASSERT_TRUE(editor.host);
    fs::create_directories(folders.stateHome());
    const fs::path output = folders.stateHome() / "program-output.txt";
    ProgramProcess program(output);
    ASSERT_GT(program.pid, 0);
    ASSERT_TRUE(eventually([&] {
        return contents(output).find("Murmurelle tourne sur le bureau X11") != std::string::npos;
    })) << contents(output);

    const std::string typed = "Bonjour, merci pour votre message";
    {
        auto keyboard = XTestKeyboard::open();
        ASSERT_TRUE(keyboard);
        keyboard->typeText(u"Bonjour, merci pour votre message");
        ASSERT_TRUE(eventually([&] { return editor.host->text() == typed; })) << editor.host->text();
    }
    // The user goes to another program: the field left is recorded, and the session ends at once.
    const auto recorded = [&] {
        return contents(folders.logFile()).find("\"raw_input_recorded\"") != std::string::npos;
    };
    std::unique_ptr<ScopedHost> other;
    for (int attempt = 0; attempt < 3 && !recorded(); ++attempt) {
        // The program may not have read the field yet when the other window came: the user comes back and goes again.
        other.reset();
        other = std::make_unique<ScopedHost>(HostToolkit::qt);
        ASSERT_TRUE(other->host);
        eventually(recorded, 10s);
    }
    ASSERT_TRUE(recorded()) << contents(folders.logFile());
    session.killXServer();

    const auto status = program.waitForEnd(60s);
    ASSERT_TRUE(status.has_value()) << "the program outlived its X server: " << contents(output);
    EXPECT_EQ(*status, 0) << contents(output);
    const std::string log = contents(folders.logFile());
    EXPECT_NE(log.find("\"x_session_ended\""), std::string::npos) << log;

    SystemClock clock;
    auto secrets = makeSystemSecretStore(Environment::process(), folders);
    TypingHistoryDatabase history(
        TypingHistoryStore::defaultFileURL(folders), secrets.get(), std::nullopt, [](std::string_view) { return true; },
        clock);
    history.load();
    ASSERT_TRUE(history.isOpen());
    const auto entries = history.allEntries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.accepted == typed; }))
        << entries.size() << " entries";
}

}  // namespace
}  // namespace murmurelle
