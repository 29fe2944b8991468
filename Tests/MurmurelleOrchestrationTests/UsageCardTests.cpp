/*
 * Checks the French wording of the day's usage totals, first through the bare formatters, then
 * through a launched application. The second group records into the ledger and reads the totals
 * back both as menu lines, indented by two spaces, and as card data. Totals add up within a test,
 * so the order of the recordings decides the expected numbers, and the harness's clock decides
 * which day they fall on.
 */
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murmurelle::testing {
namespace {

using namespace std::chrono_literals;
using App = MurmurelleAppDelegate;

// A std::string rather than a literal, because two literals cannot be joined with +.
const std::string nnbsp = "\u202F";

TEST(UsageCardFormat, FrenchNumbersGroupThousandsWithANarrowNoBreakSpace) {
    const struct {
        std::int64_t n;
        std::string text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {999, "999"},
                 {1234, "1" + nnbsp + "234"},
                 {12345, "12" + nnbsp + "345"},
                 {1234567, "1" + nnbsp + "234" + nnbsp + "567"}};
    for (const auto& c : cases) EXPECT_EQ(CarnetText::frenchInt(c.n), c.text) << c.n;
}

TEST(UsageCardFormat, SingularForZeroAndOne) {
    EXPECT_EQ(CarnetText::plural(0, "relue", "relues"), "relue");
    EXPECT_EQ(CarnetText::plural(1, "relue", "relues"), "relue");
    EXPECT_EQ(CarnetText::plural(2, "relue", "relues"), "relues");
}

// Under 60 s the text is chosen before any rounding, or 59.9 s would read 1 min. From there on,
// minutes are rounded first and split into hours afterwards: 3570 s is 59.5 minutes, rounds to 60
// and reads 1 h, not 60 min. NaN takes the same text as a duration under a minute.
TEST(UsageCardFormat, DurationsRoundToTheNearestMinute) {
    const struct {
        double seconds;
        std::string text;
    } cases[] = {{0, "moins d'1 min"},
                 {59.9, "moins d'1 min"},
                 {60, "1 min"},
                 {89, "1 min"},
                 {90, "2 min"},
                 {3540, "59 min"},
                 {3570, "1 h"},
                 {3900, "1 h 5"},
                 {7200, "2 h"},
                 {7260, "2 h 1"},
                 {std::nan(""), "moins d'1 min"}};
    for (const auto& c : cases) EXPECT_EQ(CarnetText::formatDuration(c.seconds), c.text) << c.seconds;
}

class UsageDay : public ::testing::Test {
protected:
    UsageDay() { h.launch(); }
    App& app() { return *h.app; }
    UsageLedger& ledger() { return *h.ledger; }
    AppHarness h;
};

TEST_F(UsageDay, ANewDayShowsZerosInTheSingularAndNoActs) {
    const auto menu = app().statusItem().carnetMenuLines();
    EXPECT_EQ(menu.repliques, "  0 réplique murmurée");
    EXPECT_EQ(menu.frappes, "  0 frappe épargnée");
    EXPECT_EQ(menu.temps, "  ≈ moins d'1 min gagnées");
    EXPECT_FALSE(menu.actes);

    const auto card = app().currentCarnetData();
    EXPECT_EQ(card.repliquesLine, "0 réplique murmurée");
    EXPECT_EQ(card.frappesLine, "0 frappe épargnée");
    EXPECT_EQ(card.tempsLine, "≈ moins d'1 min gagnées");
    EXPECT_FALSE(card.actesLine);
    EXPECT_EQ(card.sparkline, std::vector<int>(7, 0));
    EXPECT_EQ(card.sparklineCaption, "les 7 derniers jours");
}

TEST_F(UsageDay, TheLinesFollowTheDayAsItGoes) {
    // One short accept: 2 x 180 ms is less than the 0.4 s it costs.
    ledger().recordAccepted(2);
    auto menu = app().statusItem().carnetMenuLines();
    EXPECT_EQ(menu.repliques, "  1 réplique murmurée");
    EXPECT_EQ(menu.frappes, "  2 frappes épargnées");
    EXPECT_EQ(menu.temps, "  ≈ moins d'1 min gagnées");

    // 1234 keystrokes over two accepts: 222.12 s less 0.8 s, about 4 minutes.
    h.clock.advance(2h);
    // The two hours must not cross midnight, or these keystrokes would open a new day instead of
    // joining the first two.
    ledger().recordAccepted(1232);
    menu = app().statusItem().carnetMenuLines();
    EXPECT_EQ(menu.repliques, "  2 répliques murmurées");
    EXPECT_EQ(menu.frappes, "  1" + nnbsp + "234 frappes épargnées");
    EXPECT_EQ(menu.temps, "  ≈ 4 min gagnées");
    EXPECT_EQ(app().currentCarnetData().frappesLine, "1" + nnbsp + "234 frappes épargnées");

    ledger().recordTranslation();
    // A kind of act with a count of zero is left out, so no separator appears until the second
    // kind is recorded.
    EXPECT_EQ(app().statusItem().carnetMenuLines().actes, "  1 traduite");
    EXPECT_EQ(app().currentCarnetData().actesLine, "1 traduite");

    ledger().recordReformulation();
    ledger().recordReformulation();
    EXPECT_EQ(app().statusItem().carnetMenuLines().actes, "  1 traduite · 2 relues");
    EXPECT_EQ(app().currentCarnetData().actesLine, "1 traduite · 2 relues");

    // The typing speed is calibrated from 200 typed characters on: here 250 ms a character.
    ledger().recordTyping(199, 49.75);
    EXPECT_EQ(app().statusItem().carnetMenuLines().temps, "  ≈ 4 min gagnées");
    // This call brings the total to 200 characters in 50 s. The new speed also applies to
    // keystrokes already recorded: 1234 x 0.25 s less 0.8 s is 307.7 s, which rounds to 5 minutes.
    ledger().recordTyping(1, 0.25);
    EXPECT_EQ(app().statusItem().carnetMenuLines().temps, "  ≈ 5 min gagnées (à ta cadence)");
    EXPECT_EQ(app().currentCarnetData().tempsLine, "≈ 5 min gagnées · à ta cadence");

    // Today is the last of the seven values, and the curve counts keystrokes (2 + 1232), not
    // accepts.
    EXPECT_EQ(app().currentCarnetData().sparkline, (std::vector<int>{0, 0, 0, 0, 0, 0, 1234}));

    // The next morning starts from zero, and yesterday moves along the curve.
    h.clock.advance(24h);
    // Nothing is recorded after the clock moves: reading is enough to turn the day. The calibrated
    // speed outlives the day, so its mention stays.
    const auto card = app().currentCarnetData();
    EXPECT_EQ(card.repliquesLine, "0 réplique murmurée");
    EXPECT_FALSE(card.actesLine);
    EXPECT_EQ(card.tempsLine, "≈ moins d'1 min gagnées · à ta cadence");
    EXPECT_EQ(card.sparkline, (std::vector<int>{0, 0, 0, 0, 0, 1234, 0}));
}

TEST(UsageDayFromTheFile, ActsAreCountedInPlainDigits) {
    // A ledger file of a busy day, as the ledger itself writes it.
    AppHarness h;
    const auto file = h.folder / "usage-ledger.json";
    // This short-lived ledger shares the harness's clock, so its entry is dated today and counts
    // in the card after the launch.
    UsageLedger(file, h.clock).recordTranslation();
    nlohmann::json stored = nlohmann::json::parse(std::ifstream(file));
    stored["days"][0]["translations"] = 1234;
    // The stream is a temporary, closed at the end of this statement, so the edited count is in
    // the file before the launch.
    std::ofstream(file) << stored.dump();
    h.launch();
    EXPECT_EQ(h.app->currentCarnetData().actesLine, "1234 traduites");
    EXPECT_EQ(h.app->statusItem().carnetMenuLines().actes, "  1234 traduites");
}

// The tray's menu holds its own copy of the rows: what it shows is what the surface was last given.
TEST_F(UsageDay, OpeningTheMenuWritesTheDaysLinesIntoTheMenuOnScreen) {
    ledger().recordAccepted(2);
    ledger().recordTranslation();
    app().statusMenu().willOpen();
    ASSERT_TRUE(h.surfaces.record.statusMenu);
    const auto& shown = h.surfaces.record.statusMenu->items;
    const auto first = StatusItem::carnetFirstRow;
    // Four rows are read below, so the index first + 3 must exist.
    ASSERT_GT(shown.size(), first + 3);
    EXPECT_EQ(shown[first].title, "  1 réplique murmurée");
    EXPECT_EQ(shown[first + 1].title, "  2 frappes épargnées");
    EXPECT_EQ(shown[first + 2].title, "  ≈ moins d'1 min gagnées");
    EXPECT_EQ(shown[first + 3].title, "  1 traduite");
    EXPECT_FALSE(shown[first + 3].hidden);
}

TEST_F(UsageDay, RefreshingWithoutTheMenuItemsChangesNothing) {
    const auto before = app().statusMenu().items.size();
    // Called without opening the menu first: a refresh must leave the number of rows as it was.
    app().statusItem().refreshCarnet();
    EXPECT_EQ(app().statusMenu().items.size(), before);
}

}  // namespace
}  // namespace murmurelle::testing
