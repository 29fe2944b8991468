/*
 * Follows the preferences window from before its first show to a change of palette. Its widgets
 * are built at the first show and kept after a close, so the tests hold on to the same pointer and
 * compare position and tab. The accent is read from a slider inside a tab, because that is where a
 * palette set on the root has to arrive.
 */
#include "Murmurelle/Windows/Accent.h"
#include "Murmurelle/Windows/PreferencesWindow.h"
#include "WindowsTestBed.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSlider>
#include <QTabWidget>

namespace murmurelle::windows {
namespace {

using testing::WindowsTestBed;

class PreferencesWindowTest : public ::testing::Test {
protected:
    WindowsTestBed bed;
    testing::WindowsDesktop sim;
    testing::FakeLoginItem loginItem;
    // Reports the permission as granted and answers a request at once, so no test waits for the
    // desktop.
    ScreenRecordingAccess access{[] { return true; }, [](std::function<void()> done) { done(); }};
    // Declared last because it is built from the members above, and is destroyed before them.
    PreferencesWindow window{bed.store(),
                             Environment::process(),
                             {},
                             access,
                             PreferencesDesktop{sim.access(), loginItem, bed.folder() / "Murmurelle.log"},
                             bed.executor};
};

TEST_F(PreferencesWindowTest, NothingIsBuiltBeforeTheFirstShow) {
    // The fixture has already constructed the object, so null shows that construction alone
    // creates no widget.
    EXPECT_EQ(window.window(), nullptr);
}

TEST_F(PreferencesWindowTest, ShowsItsEightTabsInOrder) {
    window.show();
    auto& tabs = window.root()->tabs();
    QStringList labels;
    for (int i = 0; i < tabs.count(); ++i) labels << tabs.tabText(i);
    EXPECT_EQ(labels, (QStringList{"Murmure", "Traduction", "Ton", "Personnalisation", "Contexte", "Par application",
                                   "Réglages", "À propos"}));
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(window.window()->windowTitle(), QStringLiteral("Préférences"));
    EXPECT_EQ(window.window()->size(), QSize(660, 520));
    // Equal minimum and maximum sizes are how Qt fixes a window's size.
    EXPECT_EQ(window.window()->minimumSize(), window.window()->maximumSize()) << "not resizable";
    testing::savePicture(*window.window(), "preferences-window");
}

TEST_F(PreferencesWindowTest, ASecondShowBringsBackTheSameWindowWhereItWas) {
    window.show();
    QWidget* first = window.window();
    window.root()->tabs().setCurrentIndex(3);
    first->move(first->pos() + QPoint(40, 30));
    // Read back from the widget rather than computed, so the later comparison uses the position it
    // really took.
    const QPoint moved = first->pos();
    // Closing must only hide the widget: the pointer is used again below and would dangle if
    // closing deleted it.
    first->close();
    window.show();
    EXPECT_EQ(window.window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), moved);
    EXPECT_EQ(window.root()->tabs().currentIndex(), 3) << "the tab last chosen";
}

TEST_F(PreferencesWindowTest, TheAccentFollowsALightOrDarkPalette) {
    EXPECT_EQ(sangDeBoeuf(false), QColor(140, 43, 33));
    EXPECT_EQ(sangDeBoeuf(true), QColor(208, 106, 93));
    window.show();
    auto& root = *window.root();
    // What a control of a tab draws with once enabled, not only the window's own palette.
    const QSlider* slider = root.findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    // The starting palette may be light or dark depending on the platform, so the expected accent
    // is worked out from it.
    EXPECT_EQ(slider->palette().color(QPalette::Active, QPalette::Highlight), sangDeBoeuf(isDark(root.palette())));
    QPalette dark = root.palette();
    // Only the Window colour changes, so that colour alone has to turn the appearance dark.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    root.setPalette(dark);
    EXPECT_EQ(slider->palette().color(QPalette::Active, QPalette::Highlight), sangDeBoeuf(true));
    // Starts from the palette that now carries the dark accent, so the light one must replace it
    // and not merely be left over.
    QPalette light = root.palette();
    light.setColor(QPalette::Window, QColor(236, 236, 236));
    root.setPalette(light);
    EXPECT_EQ(slider->palette().color(QPalette::Active, QPalette::Highlight), sangDeBoeuf(false));
}

}  // namespace
}  // namespace murmurelle::windows
