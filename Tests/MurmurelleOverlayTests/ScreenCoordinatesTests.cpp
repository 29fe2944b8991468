/*
 * Checks the conversion between coordinates counted from the top and from the bottom of the
 * primary screen. The height of that screen is the single value the conversions depend on, so its
 * choice is tested first.
 */
#include "MurmurelleOverlay/ScreenCoordinates.h"

#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QRect>

namespace murmurelle {
namespace {

using testing::ScriptedDesktop;

TEST(ScreenCoordinates, PrimaryHeightComesFromTheFirstScreenThenTheMainOneThenZero) {
    ScriptedDesktop desktop;
    EXPECT_EQ(ScreenCoordinates::primaryScreenHeight(desktop.desktop), 0);
    desktop.main = OverlayScreen{{0, 0, 800, 600}, {0, 0, 800, 600}};
    EXPECT_EQ(ScreenCoordinates::primaryScreenHeight(desktop.desktop), 600);
    // The first screen now wins over the main one, with its full height of 900, not the 875 of its
    // visible frame.
    desktop.screens = {{{0, 0, 1440, 900}, {0, 25, 1440, 875}}, {{1440, 0, 1920, 1200}, {1440, 0, 1920, 1200}}};
    EXPECT_EQ(ScreenCoordinates::primaryScreenHeight(desktop.desktop), 900);
    EXPECT_EQ(ScreenCoordinates::primaryScreenHeight(OverlayDesktop{}), 0);
}

TEST(ScreenCoordinates, FlipsAgainstThePrimaryHeightAndPlacesQtWindowsTopLeft) {
    // The flipped y is 900 - 200 - 18 = 682; flipping twice returns the original rectangle.
    EXPECT_EQ(ScreenCoordinates::flipped({100, 200, 1, 18}, 900), (Rect{100, 682, 1, 18}));
    EXPECT_EQ(ScreenCoordinates::flipped(ScreenCoordinates::flipped({3, 4, 5, 6}, 900), 900), (Rect{3, 4, 5, 6}));
    // A frame 682 above the bottom of a 900-high screen and 18 high has its top 200 below the top.
    EXPECT_EQ(ScreenCoordinates::toQtGeometry({100, 682, 40, 18}, 900), QRect(100, 200, 40, 18));
    EXPECT_EQ(ScreenCoordinates::fromQtGeometry(QRect(100, 200, 40, 18), 900), (Rect{100, 682, 40, 18}));
    // A point has no height to subtract: 900 - 100 = 800.
    EXPECT_EQ(ScreenCoordinates::flippedPoint({10, 100}, 900), (Point{10, 800}));
}

}  // namespace
}  // namespace murmurelle
