/*
 * Drives the usage card against a scripted desktop and checks its placement, chart, dismissal,
 * fades and appearance. The desktop supplies the screens and the reduced-motion setting, while the
 * manual executor moves the fades forward when a test advances it. With reduced motion, showing
 * and hiding finish within the call, so those tests can check the final state at once.
 */
#include "MurmurelleOverlay/CarnetWindow.h"

#include "CardTestSupport.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleOverlay/CardViews.h"
#include "MurmurelleOverlay/SparklineView.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedDesktop;

CarnetData sampleDay(bool withActs) {
    CarnetData data{"42 répliques murmurées",          "1 280 frappes épargnées",
                    "≈ 4 min gagnées · à 38 mots/min", std::nullopt,
                    {120, 340, 90, 0, 410, 260, 1280}, "les sept derniers jours"};
    if (withActs) data.actesLine = "3 traductions · 2 relectures";
    return data;
}

class CarnetTest : public ::testing::Test {
protected:
    FakeClock clock;
    ManualExecutor executor{clock};
    ScriptedDesktop desktop;

    CarnetTest() {
        // A 900-high screen with a 25-point top panel.
        desktop.screens = {{{0, 0, 1440, 900}, {0, 25, 1440, 875}}};
    }
};

TEST_F(CarnetTest, SitsALittleAboveTheMiddleOfTheVisibleFrame) {
    desktop.reduceMotion = true;
    CarnetWindow card(desktop.desktop, executor, clock);
    card.show(sampleDay(false));
    // Here y grows upwards and the visible area runs from 0 to 875. Its middle, 437.5, less half
    // the card, 111.5, plus a lift of 70 (8% of 875) gives 396; x is (1440 - 320) / 2.
    EXPECT_EQ(card.panel().frame(), (Rect{560, 396, 320, 223}));
    EXPECT_FALSE(card.actesLabel().isVisibleTo(&card.panel()));
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the + 1.
    EXPECT_EQ(card.sparkline().geometry().bottom() + 1, 223 - 18) << "the chart ends 18 above the bottom";

    card.show(sampleDay(true));
    EXPECT_EQ(card.cardHeight(), 253);
    EXPECT_TRUE(card.actesLabel().isVisibleTo(&card.panel()));
    EXPECT_EQ(card.actesLabel().geometry().bottom() + 1, 253 - 18);

    // The main screen comes first; without any screen a 1440 x 900 area stands in.
    desktop.main = OverlayScreen{{1440, 0, 1000, 800}, {1440, 0, 1000, 800}};
    card.show(sampleDay(false));
    EXPECT_EQ(card.panel().frame().x, 1440 + 500 - 160);
    desktop.main.reset();
    desktop.screens.clear();
    card.show(sampleDay(false));
    EXPECT_EQ(card.panel().frame(), (Rect{560, 450 - 111.5 + 72, 320, 223}));
}

TEST_F(CarnetTest, BarsFillTheChartWithTodayInTheAccent) {
    const auto seven = SparklineView::bars({1, 2, 3, 4, 5, 6, 7}, 284, 34);
    ASSERT_EQ(seven.size(), 7u);
    // Six gaps of 2 leave 272 of the 284 for the seven bars.
    EXPECT_NEAR(seven[0].width, 272.0 / 7, 1e-9);
    EXPECT_NEAR(seven[6].maxX(), 284, 1e-9);
    EXPECT_EQ(seven[6].height, 33);
    EXPECT_EQ(seven[0].y, 0);

    // Without a positive value there is nothing to scale against, and a bar keeps a height of 1.5
    // so that the day still shows.
    for (const auto& bar : SparklineView::bars({0, 0, 0}, 284, 34)) EXPECT_EQ(bar.height, 1.5);
    for (const auto& bar : SparklineView::bars({-5, -1}, 284, 34)) EXPECT_EQ(bar.height, 1.5);
    const auto single = SparklineView::bars({9}, 284, 34);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].width, 284);
    EXPECT_TRUE(SparklineView::bars({}, 284, 34).empty());
    EXPECT_TRUE(SparklineView::bars({1}, 284, 0).empty());
}

TEST_F(CarnetTest, EscAndLosingTheFocusHideIt) {
    desktop.reduceMotion = true;
    CarnetWindow card(desktop.desktop, executor, clock);
    card.show(sampleDay(false));
    // sendEvent delivers before it returns and takes no ownership, so the events can live on the
    // stack and the card can be checked on the next line.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&card.container(), &other);
    EXPECT_TRUE(card.isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&card.container(), &esc);
    EXPECT_FALSE(card.isVisible());

    card.toggle(sampleDay(false));
    EXPECT_TRUE(card.isVisible());
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&card.panel(), &deactivate);
    EXPECT_FALSE(card.isVisible());
    // The focus loss left the card hidden, so the first call shows it and the second hides it.
    card.toggle(sampleDay(false));
    card.toggle(sampleDay(false));
    EXPECT_FALSE(card.isVisible());
}

TEST_F(CarnetTest, FadesInRisingAndASecondShowMovesAtOnce) {
    CarnetWindow card(desktop.desktop, executor, clock);
    card.show(sampleDay(false));
    // No time has passed yet: the card starts 8 below its final place, fully transparent.
    EXPECT_EQ(card.panel().frame().y, 396 - 8);
    EXPECT_EQ(card.panel().windowOpacity(), 0);
    executor.advance(300ms);
    EXPECT_EQ(card.panel().frame(), (Rect{560, 396, 320, 223}));
    EXPECT_EQ(card.panel().windowOpacity(), 1);

    card.show(sampleDay(true));
    // The acts row makes the card 30 taller around the same centre: 437.5 - 126.5 + 70 is 381. A
    // card already on screen does not fade in again.
    EXPECT_EQ(card.panel().frame(), (Rect{560, 381, 320, 253}));
    EXPECT_EQ(card.panel().windowOpacity(), 1);
    EXPECT_EQ(card.repliquesLabel().text().toStdString(), "42 répliques murmurées");

    card.hide();
    EXPECT_TRUE(card.isVisible());
    executor.advance(200ms);
    EXPECT_FALSE(card.isVisible());
    // The opacity is back at 1 once the fade has hidden the panel, so the reused window does not
    // stay transparent.
    EXPECT_EQ(card.panel().windowOpacity(), 1);

    desktop.reduceMotion = true;
    card.show(sampleDay(false));
    EXPECT_EQ(card.panel().windowOpacity(), 1);
    EXPECT_EQ(card.panel().frame().y, 396);
    card.hide();
    EXPECT_FALSE(card.isVisible());
}

TEST_F(CarnetTest, CutsALongLineAndDrawsBothAppearances) {
    desktop.reduceMotion = true;
    CarnetWindow card(desktop.desktop, executor, clock);
    CarnetData day = sampleDay(true);
    day.repliquesLine = "1 234 567 répliques murmurées aujourd'hui, un record absolu pour un mardi";
    card.show(day);
    // The label keeps the whole text and shortens what it shows, so shownText() differs from
    // text(); 0x2026 is the ellipsis.
    const QString shown = card.repliquesLabel().shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), card.repliquesLabel().text().size());

    testing::setAppearance(card.panel(), false);
    card.show(sampleDay(true));
    EXPECT_FALSE(card.sparkline().dark);
    testing::savePicture(card.panel(), "usage-card-light");
    // No show() follows this change, so the palette change alone must reach both the chart and the
    // paper.
    testing::setAppearance(card.panel(), true);
    EXPECT_TRUE(card.sparkline().dark) << "redrawn without a call from outside";
    EXPECT_EQ(card.container().paperColor(), LivretPalette::paper(true));
    testing::savePicture(card.panel(), "usage-card-dark");
}

}  // namespace
}  // namespace murmurelle
