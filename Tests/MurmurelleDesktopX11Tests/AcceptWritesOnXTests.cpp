// What Tab writes into a real host while the user goes on typing, and while the host is too busy to
// answer: the word lands once, before the keys typed after it, in the order they were typed.
#include "AXClientWaits.h"
#include "Murmurelle/CompositionRoot.h"

#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/Text.h"
// Qt's headers before the X11 ones, whose macros (Status, None) they cannot stand.
#include "SessionQt.h"

#include "MurmurelleDesktopX11/XTestKeyboard.h"
#include "MurmurelleOverlay/OverlayWindow.h"
#include "MurmurellePlatform/KeyEvent.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using testing::HostToolkit;
using testing::pumpUntil;
using testing::ScopedHost;

std::string nameOf(HostToolkit toolkit) {
    return toolkit == HostToolkit::gtk ? "GTK 3" : "Qt";
}

// The program's log lines of the keys and the writes, the last ones first out, for a failure to show.
std::string writeLog() {
    std::ifstream in(Folders(Environment::process()).logFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find("\"ax\"") != std::string::npos || line.find("\"input\"") != std::string::npos)
            lines.push_back(line);
    std::string last;
    for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i) last += lines[i] + "\n";
    return last;
}

// The accepts the program logged so far: a Tab it took leaves one.
std::size_t acceptsLogged() {
    std::ifstream in(Folders(Environment::process()).logFile());
    std::size_t accepts = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("\"partial_accept\"") != std::string::npos) ++accepts;
    return accepts;
}

std::size_t copiesOf(const std::string& text, const std::string& word) {
    std::size_t copies = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++copies;
    return copies;
}

class AcceptWritesOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::DesktopSession::shared().skipReason().empty()) return;
        testing::sessionApplication();
        keyboard = XTestKeyboard::open();
        ASSERT_TRUE(keyboard);
    }
    void TearDown() override {
        if (!testing::DesktopSession::shared().skipReason().empty()) return;
        root.reset();
        testing::forgetHistory(MURMURELLE_TINY_MODEL);
    }

    // The program, for one case, with the history of a user who wrote of the meeting and nothing since:
    // what an earlier case accepted would be learnt and change the ghost.
    ::testing::AssertionResult launch() {
        root.reset();
        testing::forgetHistory(MURMURELLE_TINY_MODEL);
        if (!testing::prepareUserWhoWroteOfTheMeeting(MURMURELLE_TINY_MODEL))
            return ::testing::AssertionFailure() << "the history could not be written";
        root = std::make_unique<CompositionRoot>(DesktopBackend::automatic, [] {});
        root->start();
        if (!pumpUntil([&] { return root->app().launched(); }))
            return ::testing::AssertionFailure() << "the program never launched";
        if (root->backend() != DesktopBackend::x11)
            return ::testing::AssertionFailure() << "not on X11: " << root->desktopFallback();
        if (!pumpUntil([&] { return root->app().predictor().historySnapshot().size() == 1; }, 60s))
            return ::testing::AssertionFailure() << "the history never loaded";
        return ::testing::AssertionSuccess();
    }

    bool ghostShown() const {
        const OverlayWindow& ghost = *root->surfaces().ghostWindow();
        // On a loaded machine the ghost may stop short of the history's whole phrase: its first word is
        // what Tab writes.
        return ghost.isVisible() && !ghost.isShowingCorrection() && ghost.labelText().starts_with("réunion");
    }

    // What Tab writes of the ghost shown: its first word, and the space after it when one follows.
    std::string firstChunkShown() const {
        const std::string label = root->surfaces().ghostWindow()->labelText();
        const auto space = label.find(' ');
        return space == std::string::npos ? label : label.substr(0, space + 1);
    }

    // Types the start of the sentence into `host` until the history's ghost shows for it.
    ::testing::AssertionResult typeUntilTheGhostShows(const testing::Host& host) {
        const std::string typed = testing::kMeetingTyped;
        // The program follows the new window first, as a user sees the ghost come before typing on.
        const int passes = root->app().passesRun();
        if (!pumpUntil([&] { return root->app().passesRun() > passes + 2; }))
            return ::testing::AssertionFailure() << "the program's passes stopped";
        keyboard->typeText(text::toUtf16(typed));
        if (!pumpUntil([&] { return host.text() == typed; }))
            return ::testing::AssertionFailure() << "the host never held what was typed: [" << host.text() << "]";
        if (!pumpUntil([&] { return ghostShown(); }, 20s)) {
            const AXSnapshot read = murmurelle::testing::waitingFor(root->axClient()).snapshot();
            const OverlayWindow& ghost = *root->surfaces().ghostWindow();
            return ::testing::AssertionFailure()
                   << "no ghost for [" << typed << "]: the field reads [" << read.text.value_or("(none)") << "] caret "
                   << read.caretIndex.value_or(-1) << ", role " << read.role.value_or("?") << "; the ghost window "
                   << (ghost.isVisible() ? "shows [" + ghost.labelText() + "]" : std::string("is hidden"));
        }
        return ::testing::AssertionSuccess();
    }

    static void tap(XTestKeyboard& keys, std::int64_t code) {
        for (const bool down : {true, false})
            if (const auto event = keys.makeKeyEvent(KeyEventSource::hidSystemState, code, down)) keys.post(*event);
    }

    std::unique_ptr<XTestKeyboard> keyboard;
    std::unique_ptr<CompositionRoot> root;
};

// A fast typist goes on at once after Tab: three keys, the first `delay` after the Tab and the others
// 40 ms apart, typed from a thread of their own while the program's main loop turns. Whenever the
// first comes, the field ends with the word and then the keys, each once, in order.
TEST_F(AcceptWritesOnX, KeysTypedDuringAnAcceptReachTheFieldAfterTheWordInOrder) {
    REQUIRE_SESSION();
    for (const auto toolkit : {HostToolkit::qt, HostToolkit::gtk}) {
        for (const auto delay : {0ms, 20ms, 50ms, 100ms, 160ms}) {
            SCOPED_TRACE(nameOf(toolkit) + ", first key " + std::to_string(delay.count()) + " ms after the Tab");
            // A Tab the key tap did not take (the ghost hid as the Tab came, on a loaded machine)
            // reaches the host as a Tab: that try says nothing about the keys after it, and is made again.
            const std::string tabTaken = std::string(testing::kMeetingTyped) + "\t";
            for (int attempt = 1;; ++attempt) {
                ScopedHost host(toolkit, testing::HostField::area);
                ASSERT_TRUE(host.host);
                ASSERT_TRUE(launch());
                ASSERT_TRUE(typeUntilTheGhostShows(*host.host));
                const std::string expected = std::string(testing::kMeetingTyped) + firstChunkShown() + "xyz";
                std::thread typist([delay] {
                    auto keys = XTestKeyboard::open();
                    if (!keys) return;
                    tap(*keys, keycode::tab);
                    // The typist's own pace: what the test varies, not a wait for the program.
                    std::this_thread::sleep_for(delay);
                    for (const char16_t key : std::u16string(u"xyz")) {
                        keys->typeText(std::u16string(1, key));
                        std::this_thread::sleep_for(40ms);
                    }
                });
                const bool landed = pumpUntil([&] { return host.host->text() == expected; }, 10s);
                typist.join();
                if (!landed && host.host->text().starts_with(tabTaken) && attempt < 3) continue;
                EXPECT_TRUE(landed) << "the host holds [" << host.host->text() << "]\n" << writeLog();
                // Nothing comes after: a key held back and handed on twice would show now.
                const int passes = root->app().passesRun();
                EXPECT_TRUE(pumpUntil([&] { return root->app().passesRun() > passes + 4; }));
                EXPECT_EQ(host.host->text(), expected);
                break;
            }
        }
    }
}

// The host stops answering (a loaded machine) for `stopped` right as the Tab's write reaches it: the
// write is sent once and lands once the host is back, and the Tab is not given back to it.
TEST_F(AcceptWritesOnX, LateHostGetsTheWordOnceForAnAccept) {
    REQUIRE_SESSION();
    for (const auto toolkit : {HostToolkit::gtk, HostToolkit::qt}) {
        for (const auto stopped : {150ms, 300ms, 600ms}) {
            SCOPED_TRACE(nameOf(toolkit) + ", stopped " + std::to_string(stopped.count()) + " ms");
            // A pass that found the stopped host silent before the Tab came stands the ghost down, and
            // the Tab, never taken, reaches the host as a Tab once it is back: that try says nothing of
            // the write, and is made again.
            const std::string tabNotTaken = std::string(testing::kMeetingTyped) + "\t";
            for (int attempt = 1;; ++attempt) {
                ScopedHost host(toolkit, testing::HostField::area);
                ASSERT_TRUE(host.host);
                ASSERT_TRUE(launch());
                ASSERT_TRUE(typeUntilTheGhostShows(*host.host));
                const std::string expected = std::string(testing::kMeetingTyped) + firstChunkShown();
                const std::size_t takenBefore = acceptsLogged();
                ASSERT_EQ(::kill(host.host->pid, SIGSTOP), 0);
                std::thread resume([pid = host.host->pid, stopped] {
                    std::this_thread::sleep_for(stopped);
                    ::kill(pid, SIGCONT);
                });
                tap(*keyboard, keycode::tab);
                const bool landed = pumpUntil([&] { return host.host->text() == expected; }, 10s);
                resume.join();
                if (!landed && acceptsLogged() == takenBefore && host.host->text() == tabNotTaken && attempt < 3)
                    continue;
                EXPECT_TRUE(landed) << "the host holds [" << host.host->text() << "]\n" << writeLog();
                const int passes = root->app().passesRun();
                EXPECT_TRUE(pumpUntil([&] { return root->app().passesRun() > passes + 4; }));
                EXPECT_EQ(copiesOf(host.host->text(), "réunion"), 1u) << host.host->text();
                EXPECT_EQ(host.host->text().find('\t'), std::string::npos) << "the Tab was given back";
                break;
            }
        }
    }
}

}  // namespace
}  // namespace murmurelle
