// The program's headers name an enumerator `emit`: they come before Qt defines it.
#include "AXClientWaits.h"
#include "Murmurelle/CompositionRoot.h"

#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleDesktopX11/XTestKeyboard.h"
#include "SessionQt.h"

// Xlib's macros (None, Bool, Unsorted...) break Qt's headers: Xlib comes last.
#include "MurmurelleDesktopX11/EwmhWindows.h"
#include "MurmurelleDesktopX11/X11Display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using testing::HostField;
using testing::HostToolkit;
using testing::pumpUntil;
using testing::ScopedHost;

// The whole program on the session, as `make run` starts it on a user's desktop, following the field
// of a host that the user types in.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::DesktopSession::shared().skipReason().empty()) return;
        testing::sessionApplication();
        testing::prepareReturningUser(MURMURELLE_TINY_MODEL);
    }

    std::unique_ptr<CompositionRoot> launch() {
        auto root = std::make_unique<CompositionRoot>(DesktopBackend::automatic, [] {});
        root->start();
        pumpUntil([&] { return root->app().launched(); });
        return root;
    }
};

TEST_F(EndToEnd, FollowsTheHostsFieldAndWritesIntoItWithoutTakingTheFocus) {
    REQUIRE_SESSION();
    auto display = x11::openDisplay();
    ASSERT_TRUE(display);
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard);
    for (const auto toolkit : {HostToolkit::gtk, HostToolkit::qt}) {
        SCOPED_TRACE(toolkit == HostToolkit::gtk ? "GTK host" : "Qt host");
        ScopedHost host(toolkit);
        ASSERT_TRUE(host.host);
        const auto hostWindow = x11::activeWindow(display.get());
        auto root = launch();
        ASSERT_EQ(root->backend(), DesktopBackend::x11) << root->desktopFallback();
        ASSERT_TRUE(root->app().launched());
        murmurelle::testing::WaitingAXClient client(root->axClient());
        EXPECT_TRUE(client.isTrusted());

        // The user types (plain letters: the keymap holds them); the program reads the field as the host has it, from
        // the host's own events.
        keyboard->typeText(u"Merci pour ");
        EXPECT_TRUE(pumpUntil([&] { return host.host->text() == "Merci pour "; })) << host.host->text();
        AXSnapshot snapshot;
        EXPECT_TRUE(pumpUntil([&] {
            snapshot = client.snapshot();
            return snapshot.text == "Merci pour ";
        })) << snapshot.text.value_or("(no text)");
        EXPECT_EQ(snapshot.pid, host.host->pid);
        EXPECT_EQ(snapshot.caretIndex, 11);
        EXPECT_TRUE(snapshot.bundleID && !snapshot.bundleID->empty());
        EXPECT_TRUE(snapshot.elementRect);
        EXPECT_FALSE(snapshot.isSecureField());

        // What the program writes lands in the host's field: an insertion at the caret, then the
        // replacement of the text before it, as accepting a word and committing a reply do.
        ASSERT_TRUE(snapshot.target());
        EXPECT_EQ(client.insertAtCaret("ça", *snapshot.target()), WriteOutcome::written);
        EXPECT_TRUE(pumpUntil([&] { return host.host->text() == "Merci pour ça"; })) << host.host->text();
        snapshot = {};
        ASSERT_TRUE(pumpUntil([&] {
            snapshot = client.snapshot();
            return snapshot.text == "Merci pour ça";
        }));
        ASSERT_TRUE(snapshot.target());
        EXPECT_TRUE(client.replaceTrailing(2, "tout ça", *snapshot.target()));
        EXPECT_TRUE(pumpUntil([&] { return host.host->text() == "Merci pour tout ça"; })) << host.host->text();

        // The host kept the focus all along, and the program's windows let the typing through.
        EXPECT_EQ(x11::activeWindow(display.get()), hostWindow);
        keyboard->typeText(u" !");
        EXPECT_TRUE(pumpUntil([&] { return host.host->text() == "Merci pour tout ça !"; })) << host.host->text();
        const int passes = root->app().passesRun();
        EXPECT_TRUE(pumpUntil([&] { return root->app().passesRun() > passes; }));
    }
}

TEST_F(EndToEnd, NeverReadsAPasswordField) {
    REQUIRE_SESSION();
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard);
    for (const auto toolkit : {HostToolkit::gtk, HostToolkit::qt}) {
        SCOPED_TRACE(toolkit == HostToolkit::gtk ? "GTK host" : "Qt host");
        ScopedHost host(toolkit, HostField::password);
        ASSERT_TRUE(host.host);
        auto root = launch();
        ASSERT_EQ(root->backend(), DesktopBackend::x11) << root->desktopFallback();
        keyboard->typeText(u"secret");
        EXPECT_TRUE(pumpUntil([&] { return host.host->text() == "secret"; })) << host.host->text();
        AXSnapshot snapshot;
        EXPECT_TRUE(pumpUntil([&] {
            snapshot = murmurelle::testing::waitingFor(root->axClient()).snapshot();
            return snapshot.isSecureField();
        }));
        EXPECT_NE(snapshot.text.value_or(""), "secret");
        EXPECT_EQ(snapshot.text.value_or("").find("secret"), std::string::npos);
    }
}

}  // namespace
}  // namespace murmurelle
