// The program's hold on the keyboard as a user switches programs on an X11 desktop: a field counts
// only while its window is the active one.
#include "AXClientWaits.h"
#include "Murmurelle/CompositionRoot.h"

#include "MurmurelleDesktopX11/XTestKeyboard.h"
#include "MurmurelleOverlay/OverlayWindow.h"
#include "MurmurellePlatform/KeyEvent.h"
#include "SessionQt.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using testing::HostToolkit;
using testing::pumpFor;
using testing::pumpUntil;
using testing::ScopedHost;

class FocusOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::DesktopSession::shared().skipReason().empty()) return;
        testing::sessionApplication();
        testing::prepareReturningUser(MURMURELLE_TINY_MODEL);
    }

    static bool ghostShown(const CompositionRoot& root) {
        const OverlayWindow* ghost = root.surfaces().ghostWindow();
        return ghost && ghost->isVisible();
    }

    static void tap(XTestKeyboard& keyboard, std::int64_t code) {
        for (const bool down : {true, false})
            if (const auto event = keyboard.makeKeyEvent(KeyEventSource::hidSystemState, code, down))
                keyboard.post(*event);
    }
};

TEST_F(FocusOnX, AProgramWithoutAccessibilityGetsItsKeysAndTheFieldLeftBehindStaysAsItWas) {
    REQUIRE_SESSION();
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard);
    ScopedHost editor(HostToolkit::gtk);
    ASSERT_TRUE(editor.host);
    auto root = std::make_unique<CompositionRoot>(DesktopBackend::automatic, [] {});
    root->start();
    ASSERT_TRUE(pumpUntil([&] { return root->app().launched(); }));
    ASSERT_EQ(root->backend(), DesktopBackend::x11) << root->desktopFallback();

    // The first passes see the field as it was when it got the focus: only typing after them is an edit.
    const int first = root->app().passesRun();
    ASSERT_TRUE(pumpUntil([&] { return root->app().passesRun() > first + 2; }));

    // A misspelt word: its correction shows at the caret, and with it Tab and → are taken.
    const std::string reply = "Merci pour ton message, a demian ";
    keyboard->typeText(u"Merci pour ton message, a demian ");
    ASSERT_TRUE(pumpUntil([&] { return editor.host->text() == reply; })) << editor.host->text();
    ASSERT_TRUE(pumpUntil([&] { return ghostShown(*root); }, 30s))
        << "no correction over the editor: " << murmurelle::testing::waitingFor(root->axClient()).describeFocus()
        << " text " << murmurelle::testing::waitingFor(root->axClient()).snapshot().text.value_or("(none)");

    // The user goes to a terminal-like window that speaks no AT-SPI.
    ScopedHost other(HostToolkit::plainX);
    ASSERT_TRUE(other.host);
    EXPECT_TRUE(pumpUntil([&] { return !ghostShown(*root); })) << "the ghost stayed over a window left behind";

    tap(*keyboard, keycode::tab);
    tap(*keyboard, keycode::rightArrow);
    EXPECT_TRUE(pumpUntil([&] { return other.host->text() == "Tab\nRight\n"; })) << other.host->text();
    // A few passes more: none arms the keys again or writes into the editor in the background.
    const int passes = root->app().passesRun();
    EXPECT_TRUE(pumpUntil([&] { return root->app().passesRun() > passes + 4; }));
    tap(*keyboard, keycode::tab);
    EXPECT_TRUE(pumpUntil([&] { return other.host->text() == "Tab\nRight\nTab\n"; })) << other.host->text();
    EXPECT_FALSE(ghostShown(*root));
    EXPECT_EQ(editor.host->text(), reply);
}

}  // namespace
}  // namespace murmurelle
