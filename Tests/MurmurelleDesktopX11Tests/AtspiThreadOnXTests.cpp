// libatspi belongs to the accessibility backend's dispatcher thread alone: its handlers and caches are
// not thread-safe, and libatspi puts each application's connection on GLib's default context, which any
// thread running GLib's event loop would dispatch.
#include "Murmurelle/CompositionRoot.h"

#include "MurmurelleDesktopX11/AtspiAccessibility.h"
#include "MurmurelleDesktopX11/XTestKeyboard.h"
#include "SessionQt.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include <glib.h>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using testing::HostToolkit;
using testing::ScopedHost;

// The main thread tries GLib's default context at every turn, as a toolkit's GLib event loop does (Qt's
// own did, under its GLib dispatcher): whatever it manages to dispatch is counted.
int glibTurnsOnMain = 0;
bool pumpWithGlibUntil(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = testing::kSessionLimit) {
    return testing::pumpUntil(
        [&] {
            while (g_main_context_iteration(nullptr, FALSE)) ++glibTurnsOnMain;
            return condition();
        },
        limit);
}

TEST(AtspiThreadOnX, LibatspiOnlyOnItsThreadWhileHostsComeAndGoAndTheMainThreadRunsGLib) {
    REQUIRE_SESSION();
    testing::sessionApplication();
    testing::prepareReturningUser(MURMURELLE_TINY_MODEL);
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard);
    ScopedHost editor(HostToolkit::gtk);
    ASSERT_TRUE(editor.host);
    auto root = std::make_unique<CompositionRoot>(DesktopBackend::automatic, [] {});
    root->start();
    ASSERT_TRUE(pumpWithGlibUntil([&] { return root->app().launched(); }));
    ASSERT_EQ(root->backend(), DesktopBackend::x11) << root->desktopFallback();
    const auto before = AtspiAccessibility::dispatches();

    std::string editorText;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            // Another program comes, takes the focus and the user types there; then it goes.
            ScopedHost other(round % 2 ? HostToolkit::gtk : HostToolkit::qt);
            ASSERT_TRUE(other.host);
            int passes = root->app().passesRun();
            ASSERT_TRUE(pumpWithGlibUntil([&] { return root->app().passesRun() > passes + 2; }));
            keyboard->typeText(u"Bonjour à tous ");
            EXPECT_TRUE(pumpWithGlibUntil([&] { return other.host->text() == "Bonjour à tous "; }))
                << other.host->text();
            passes = root->app().passesRun();
            ASSERT_TRUE(pumpWithGlibUntil([&] { return root->app().passesRun() > passes + 2; }));
        }
        // The window manager gives the focus back to the editor.
        editorText += "merci ";
        const int passes = root->app().passesRun();
        ASSERT_TRUE(pumpWithGlibUntil([&] { return root->app().passesRun() > passes + 2; }));
        keyboard->typeText(u"merci ");
        EXPECT_TRUE(pumpWithGlibUntil([&] { return editor.host->text() == editorText; })) << editor.host->text();
    }

    const auto after = AtspiAccessibility::dispatches();
    EXPECT_EQ(after.elsewhere, 0u) << "libatspi's messages dispatched off its thread";
    EXPECT_GT(after.onItsThread, before.onItsThread) << "no message of the bus was seen at all";
    // The accessibility bus and the hosts' own connections, each of which libatspi put on the default context.
    EXPECT_GE(after.connections, 3u);
    EXPECT_EQ(glibTurnsOnMain, 0) << "the main thread ran GLib's default context";
    const bool mainTookTheContext = g_main_context_acquire(nullptr);
    if (mainTookTheContext) g_main_context_release(nullptr);
    EXPECT_FALSE(mainTookTheContext) << "GLib's default context is not held by the dispatcher";
    root.reset();
}

// « Donner l'accès » asks the session bus again: on the dispatcher, not on the main thread, which must
// not wait (debug and sanitized builds abort on a wait there).
TEST(AtspiThreadOnX, TheGrantButtonAsksTheBusOffTheMainThread) {
    REQUIRE_SESSION();
    testing::sessionApplication();
    testing::prepareReturningUser(MURMURELLE_TINY_MODEL);
    auto root = std::make_unique<CompositionRoot>(DesktopBackend::automatic, [] {});
    root->start();
    ASSERT_TRUE(testing::pumpUntil([&] { return root->app().launched(); }));
    ASSERT_EQ(root->backend(), DesktopBackend::x11) << root->desktopFallback();
    const auto* item = root->app().statusMenu().find("Préférences…");
    ASSERT_NE(item, nullptr);
    item->action();
    QPushButton* grant = nullptr;
    ASSERT_TRUE(testing::pumpUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            for (auto* button : window->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Donner l'accès")) grant = button;
        return grant != nullptr;
    }));
    grant->click();
    // The answer comes back through the dispatcher's next turn, and the program goes on meanwhile.
    const int passes = root->app().passesRun();
    EXPECT_TRUE(testing::pumpUntil([&] { return root->app().passesRun() > passes + 2; }));
    for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
    root.reset();
}

}  // namespace
}  // namespace murmurelle
