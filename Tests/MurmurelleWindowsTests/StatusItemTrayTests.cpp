#include "Murmurelle/QtStatusItem.h"
#include "MurmurelleOverlay/LivretPalette.h"
#include "MurmurellePlatform/KeyEvent.h"
#include "OverlayTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace murmurelle::testing {
namespace {

// The program's one QApplication comes with the overlay test support it links.

MenuModel sampleMenu(int& toggles, int& opens) {
    MenuModel model;
    model.items.push_back(MenuItem::command(
        "Activée ✓", [&toggles] { ++toggles; },
        KeyEquivalent{"s", keyflag::control | keyflag::option | keyflag::command}));
    model.items.push_back(MenuItem::separator());
    model.items.push_back(MenuItem::command("Enrichissement contextuel ✓", [] {}));
    model.items.push_back(MenuItem::command("  ↳ Inclure capture d'écran", [] {}));
    model.items.push_back(MenuItem::separator());
    model.items.push_back(MenuItem::label("Carnet de la murmurelle — aujourd'hui"));
    model.items.push_back(MenuItem::label("3 répliques traduites"));
    model.items.push_back(MenuItem::label("1 204 frappes épargnées"));
    auto hidden = MenuItem::label("");
    hidden.hidden = true;
    model.items.push_back(hidden);
    model.items.push_back(MenuItem::command("Ouvrir le carnet…", [] {}));
    model.items.push_back(MenuItem::separator());
    model.items.push_back(MenuItem::command(
        "Préférences…", [] {}, KeyEquivalent{",", keyflag::control}));
    model.items.push_back(MenuItem::command(
        "Quitter", [] {}, KeyEquivalent{"q", keyflag::control}));
    model.willOpen = [&opens] { ++opens; };
    return model;
}

TEST(StatusTray, TheMenuIsBuiltFromTheModelAndFollowsItsRefreshes) {
    int toggles = 0;
    int opens = 0;
    QtStatusItem item;
    auto model = sampleMenu(toggles, opens);
    // The offscreen platform has no tray: the menu is built all the same.
    EXPECT_FALSE(item.install(model));
    ASSERT_TRUE(item.menu());
    const auto actions = item.menu()->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(model.items.size()));
    // The shortcut after a tab, named as the keyboard has it: Super, never Qt's "Meta".
    EXPECT_EQ(actions[0]->text(), "Activée ✓\tCtrl+Alt+Super+S");
    EXPECT_EQ(actions[11]->text(), "Préférences…\tCtrl+,");
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_S));
    EXPECT_EQ(actions[11]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[5]->isEnabled());
    EXPECT_FALSE(actions[8]->isVisible());

    actions[0]->trigger();
    EXPECT_EQ(toggles, 1);
    QMetaObject::invokeMethod(item.menu(), "aboutToShow");
    EXPECT_EQ(opens, 1);

    model.items[0].title = "Désactivée";
    model.items[8].title = "2 actes";
    model.items[8].hidden = false;
    item.refresh(model);
    EXPECT_EQ(actions[0]->text(), "Désactivée\tCtrl+Alt+Super+S");
    EXPECT_TRUE(actions[8]->isVisible());

    item.menu()->adjustSize();
    savePicture(*item.menu(), "status-menu");
}

// A left click on the icon opens the same menu as a right click, as Linux desktops do.
TEST(StatusTray, ALeftClickOpensTheMenu) {
    int toggles = 0;
    int opens = 0;
    QtStatusItem item;
    item.install(sampleMenu(toggles, opens));
    ASSERT_TRUE(item.tray());
    Q_EMIT item.tray()->activated(QSystemTrayIcon::Trigger);
    QApplication::processEvents();
    EXPECT_TRUE(item.menu()->isVisible());
    EXPECT_EQ(opens, 1) << "the rows were brought up to date first";
    item.menu()->hide();
    Q_EMIT item.tray()->activated(QSystemTrayIcon::DoubleClick);
    QApplication::processEvents();
    EXPECT_FALSE(item.menu()->isVisible());
}

// What the tray shows is the state asked for last, also when it was asked while there was no tray (a
// program started switched off, a panel that starts after it): never the idle look in its place.
TEST(StatusTray, TheIconShowsTheLastStateAskedForWithOrWithoutATray) {
    const auto shows = [](QtStatusItem& item, IconState state) {
        const QColor foreground = QApplication::palette().color(QPalette::WindowText);
        const bool dark = QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
        return item.tray() &&
               item.tray()->icon().pixmap(32).toImage() == drawStatusIcon(state, 32, foreground, dark).toImage();
    };
    int toggles = 0;
    int opens = 0;

    QtStatusItem idle;
    EXPECT_FALSE(idle.install(sampleMenu(toggles, opens))) << "no tray on the offscreen platform";
    EXPECT_TRUE(shows(idle, IconState::coulisse));

    QtStatusItem switchedOff;
    switchedOff.setIcon(IconState::disabled);
    EXPECT_FALSE(switchedOff.install(sampleMenu(toggles, opens)));
    EXPECT_TRUE(shows(switchedOff, IconState::disabled));

    switchedOff.setIcon(IconState::capturing);
    EXPECT_TRUE(shows(switchedOff, IconState::capturing));
}

TEST(StatusTray, EachStateHasItsLook) {
    const std::vector<IconState> states = {IconState::disabled, IconState::coulisse, IconState::listening,
                                           IconState::murmure, IconState::capturing};
    constexpr int size = 48;
    // Both appearances side by side, light above dark, for a person to look at.
    QImage sheet(size * static_cast<int>(states.size()) + 8 * 6, size * 2 + 24, QImage::Format_ARGB32);
    sheet.fill(QColor(236, 236, 236));
    QPainter painter(&sheet);
    painter.fillRect(QRect(0, size + 12, sheet.width(), size + 12), QColor(40, 40, 40));
    for (std::size_t i = 0; i < states.size(); ++i) {
        const int x = 8 + static_cast<int>(i) * (size + 8);
        painter.drawPixmap(x, 6, drawStatusIcon(states[i], size, Qt::black, false));
        painter.drawPixmap(x, size + 18, drawStatusIcon(states[i], size, Qt::white, true));
    }
    painter.end();
    savePicture(sheet, "status-icons");

    auto strongest = [&](IconState state, bool dark) {
        const QImage image = drawStatusIcon(state, size, dark ? Qt::white : Qt::black, dark).toImage();
        QColor best(0, 0, 0, 0);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
        return best;
    };
    // Switched off is fainter than backstage, which is fainter than listening.
    EXPECT_LT(strongest(IconState::disabled, false).alpha(), strongest(IconState::coulisse, false).alpha());
    EXPECT_LT(strongest(IconState::coulisse, false).alpha(), strongest(IconState::listening, false).alpha());
    // Suggesting takes the accent of the appearance; capturing is blue.
    const QColor accent = LivretPalette::accent(false).toQColor();
    const QColor murmure = strongest(IconState::murmure, false);
    EXPECT_NEAR(murmure.red(), accent.red(), 2);
    EXPECT_NEAR(murmure.green(), accent.green(), 2);
    EXPECT_NE(strongest(IconState::murmure, true).rgb(), murmure.rgb());
    const QColor eye = strongest(IconState::capturing, false);
    EXPECT_GT(eye.blue(), 200);
    EXPECT_LT(eye.red(), 40);
}

}  // namespace
}  // namespace murmurelle::testing
