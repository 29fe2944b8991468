/*
 * Feeds a week of use into the ledger of a launched application, takes the card data the
 * application makes from it, and draws that data in a card on a separate scripted desktop.
 */
#include "AppHarness.h"
#include "CardTestSupport.h"
#include "MurmurelleOverlay/CardViews.h"
#include "MurmurelleOverlay/CarnetWindow.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

namespace murmurelle::testing {
namespace {

using namespace std::chrono_literals;

// The card as the application fills it after a busy week, drawn for a person to look at.
TEST(UsageCardPicture, DrawsTheApplicationsLinesForAWeek) {
    AppHarness h;
    h.launch();
    const int perDay[] = {120, 0, 340, 90, 410, 260};
    for (const int saved : perDay) {
        // A day without savings records nothing and only moves the clock, yet it must still appear
        // as a 0 in the sparkline.
        if (saved > 0) h.ledger->recordAccepted(saved);
        h.clock.advance(24h);
    }
    // The seventh day, still running: 41 × 30 + 4 = 1234 saved, in 41 + 1 = 42 acceptances, which
    // is the count the label shows.
    for (int i = 0; i < 41; ++i) h.ledger->recordAccepted(30);
    h.ledger->recordAccepted(4);
    h.ledger->recordTyping(240, 48);
    h.ledger->recordTranslation();
    h.ledger->recordReformulation();
    h.ledger->recordReformulation();
    const CarnetData data = h.app->currentCarnetData();
    ASSERT_EQ(data.sparkline, (std::vector<int>{120, 0, 340, 90, 410, 260, 1234}));

    ScriptedDesktop desktop(1440, 900);
    desktop.reduceMotion = true;
    CarnetWindow card(desktop.desktop, h.main, h.clock);
    setAppearance(card.panel(), false);
    card.show(data);
    EXPECT_EQ(card.repliquesLabel().text().toStdString(), "42 répliques murmurées");
    EXPECT_TRUE(card.actesLabel().isVisibleTo(&card.panel()));
    savePicture(card.panel(), "usage-card-from-the-ledger");
}

}  // namespace
}  // namespace murmurelle::testing
