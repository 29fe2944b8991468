// The ghost and Tab in hosts that answer less than the common toolkits do: a GTK 4 text view, whose
// caret rectangle can lie far outside every screen, and a Qt editor whose accessible text can be read
// but not written. The ghost stands on a screen or nowhere, and Tab writes what was shown or gives the
// host its key.
#include "AXClientWaits.h"
#include "Murmurelle/CompositionRoot.h"

// Qt's headers before the X11 ones, whose macros (Status, None) they cannot stand.
#include "SessionQt.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleDesktopX11/EwmhWindows.h"
#include "MurmurelleDesktopX11/XTestKeyboard.h"
#include "MurmurelleOverlay/OverlayPanel.h"
#include "MurmurelleOverlay/OverlayWindow.h"
#include "MurmurellePlatform/KeyEvent.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using testing::HostField;
using testing::HostToolkit;
using testing::pumpUntil;
using testing::ScopedHost;

class ToolkitWritesOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::DesktopSession::shared().skipReason().empty()) return;
        testing::sessionApplication();
        // A user who wrote this before: the history's ghost for the words typed below is known.
        ASSERT_TRUE(testing::prepareUserWhoWroteOfTheMeeting(MURMURELLE_TINY_MODEL));
    }
    void TearDown() override {
        if (!testing::DesktopSession::shared().skipReason().empty()) return;
        testing::forgetHistory(MURMURELLE_TINY_MODEL);
    }

    static const OverlayWindow& ghost(const CompositionRoot& root) { return *root.surfaces().ghostWindow(); }
    static bool ghostShown(const CompositionRoot& root) {
        return ghost(root).isVisible() && !ghost(root).isShowingCorrection();
    }
    static void tap(XTestKeyboard& keyboard, std::int64_t code) {
        for (const bool down : {true, false})
            if (const auto event = keyboard.makeKeyEvent(KeyEventSource::hidSystemState, code, down))
                keyboard.post(*event);
    }

    // The host's client window on the root, once the window manager has placed it at `to`.
    static std::optional<Rect> moveHostWindow(const testing::Host& host, Point to) {
        auto display = x11::openDisplay();
        if (!display) return std::nullopt;
        Display* d = display.get();
        for (const Window window : x11::clientsFrontToBack(d).value_or(std::vector<Window>{})) {
            if (x11::describe(d, window).title != host.title) continue;
            XMoveWindow(d, window, int(to.x), int(to.y));
            XSync(d, False);
            std::optional<Rect> frame;
            testing::eventually(
                [&] {
                    frame = x11::describe(d, window).frame;
                    return frame && frame->x == to.x && frame->y == to.y;
                },
                5s);
            return frame;
        }
        return std::nullopt;
    }

    // Where the host drew its text inside `area`: what stands out from the field's own background, sampled
    // at the area's lower left, in a light theme or a dark one.
    static std::optional<QRect> inkOf(const QImage& picture, const QRect& area) {
        const QRect within = area.intersected(picture.rect());
        if (within.isEmpty()) return std::nullopt;
        const int background = qGray(picture.pixel(within.left() + 4, within.bottom() - 4));
        QRect ink;
        for (int y = within.top(); y <= within.bottom(); ++y)
            for (int x = within.left(); x <= within.right(); ++x)
                if (std::abs(qGray(picture.pixel(x, y)) - background) > 96) ink |= QRect(x, y, 1, 1);
        return ink.isEmpty() ? std::nullopt : std::optional(ink);
    }

    // Types into the host until the history's ghost shows, or the program has had its time to show
    // it; then Tab. A ghost shown stands on a screen, and Tab writes its first word; with none shown,
    // the host gets the Tab. With the host's window at `placed` on the screen, the ghost also stands
    // where the host's own text ends, on its line.
    void typeThenTab(const testing::Host& host, std::optional<Rect> placed = std::nullopt) {
        auto keyboard = XTestKeyboard::open();
        ASSERT_TRUE(keyboard);
        auto root = std::make_unique<CompositionRoot>(DesktopBackend::automatic, [] {});
        root->start();
        ASSERT_TRUE(pumpUntil([&] { return root->app().launched(); }));
        ASSERT_EQ(root->backend(), DesktopBackend::x11) << root->desktopFallback();
        ASSERT_TRUE(pumpUntil([&] { return root->app().predictor().historySnapshot().size() == 1; }, 60s));
        const int first = root->app().passesRun();
        ASSERT_TRUE(pumpUntil([&] { return root->app().passesRun() > first + 2; }));

        const std::string typed = testing::kMeetingTyped;
        keyboard->typeText(text::toUtf16(typed));
        ASSERT_TRUE(pumpUntil([&] { return host.text() == typed; })) << host.text();
        const bool shown =
            pumpUntil([&] { return ghostShown(*root) && ghost(*root).labelText() == testing::kMeetingGhost; }, 20s);
        const AXSnapshot snapshot = murmurelle::testing::waitingFor(root->axClient()).snapshot();
        const std::string where = snapshot.caretRect ? "caret at " + std::to_string(snapshot.caretRect->x) + "," +
                                                           std::to_string(snapshot.caretRect->y)
                                                     : std::string("no caret rectangle");
        if (shown) {
            const QRect frame = const_cast<OverlayWindow&>(ghost(*root)).panel().geometry();
            const auto screens = QGuiApplication::screens();
            const bool onScreen = std::any_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
                return screen->geometry().contains(frame.center());
            });
            EXPECT_TRUE(onScreen) << "the ghost stands at " << frame.x() << "," << frame.y() << "; " << where;
            const QImage picture = testing::grabScreen(QRect(0, 0, 1024, 768));
            testing::savePicture(picture, ::testing::UnitTest::GetInstance()->current_test_info()->name());
            if (placed) {
                // The typed text is one line, left of the ghost, whose own label starts a little inside its
                // window; the window's bottom edge may hold a border, left out.
                const auto ink = inkOf(picture, QRect(QPoint(int(placed->x), int(placed->y)),
                                                      QPoint(frame.left() - 1, int(placed->maxY()) - 8)));
                ASSERT_TRUE(ink) << "none of the host's text stands left of the ghost; " << where;
                EXPECT_NEAR(frame.center().y(), ink->center().y(), ink->height()) << where;
                EXPECT_NEAR(frame.left(), ink->right(), 24) << where;
            }
        } else {
            EXPECT_FALSE(ghost(*root).isVisible()) << ghost(*root).labelText();
        }

        tap(*keyboard, keycode::tab);
        const std::string expected = typed + (shown ? "réunion " : "\t");
        EXPECT_TRUE(pumpUntil([&] { return host.text() == expected; }, 10s))
            << (shown ? "shown, " : "not shown, ") << where << "; the host holds [" << host.text() << "]";
        const int passes = root->app().passesRun();
        EXPECT_TRUE(pumpUntil([&] { return root->app().passesRun() > passes + 4; }));
        EXPECT_EQ(host.text(), expected);
    }
};

TEST_F(ToolkitWritesOnX, Gtk4TextViewShowsTheGhostOnScreenOrNotAtAllAndTabWritesWhatWasShown) {
    REQUIRE_SESSION();
    ScopedHost host(HostToolkit::gtk4);
    if (!host.host) GTEST_SKIP() << "no GTK 4 host (package libgtk-4-dev)";
    typeThenTab(*host.host);
}

// GTK 4 gives its extents relative to its window: away from the screen's origin the ghost must still
// stand at the caret, not where the window's corner would put it.
TEST_F(ToolkitWritesOnX, Gtk4TextViewAwayFromTheScreenOriginShowsTheGhostAtItsCaret) {
    REQUIRE_SESSION();
    ScopedHost host(HostToolkit::gtk4);
    if (!host.host) GTEST_SKIP() << "no GTK 4 host (package libgtk-4-dev)";
    const auto placed = moveHostWindow(*host.host, {310, 260});
    ASSERT_TRUE(placed) << "the host's window could not be moved";
    typeThenTab(*host.host, placed);
}

TEST_F(ToolkitWritesOnX, QtEditorWithoutEditableTextTakesTheWordThroughTheKeyboard) {
    REQUIRE_SESSION();
    ScopedHost host(HostToolkit::qt, HostField::withoutEditableText);
    ASSERT_TRUE(host.host);
    typeThenTab(*host.host);
}

}  // namespace
}  // namespace murmurelle
