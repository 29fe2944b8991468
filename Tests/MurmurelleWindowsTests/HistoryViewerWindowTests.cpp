/*
 * Checks the window that lists the accepted suggestions kept in the typing history. The store runs
 * its work at once on the inline queue, but its answer waits on the simulated main thread until
 * runUntilIdle(). A test can thus look at the viewer while it is loading and again once the
 * entries have arrived. Entries recorded after a load appear only when the window is shown again.
 * Stores without a key or without a usable file are built separately, next to the fixture's own.
 */
#include "Murmurelle/Windows/HistoryViewerWindow.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurellePersonalization/SymmetricKey.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "MurmurellePlatform/SecretServiceStore.h"
#include "MurmurelleTesting/MemorySecretStore.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;

class HistoryViewerTest : public ::testing::Test {
protected:
    // Only the order of the timestamps matters: the fixed part, 24 * 365 * 56 hours, is 20,440
    // days, and minute sets the entries apart, a higher one being newer. A bundle of nullopt
    // stands for an entry with no known application.
    void record(std::string accepted, std::string context, std::optional<std::string> bundle, int minute) {
        TypingHistoryEntry entry;
        entry.timestamp = WallTime{} + std::chrono::hours(24 * 365 * 56) + std::chrono::minutes(minute);
        entry.accepted = std::move(accepted);
        entry.contextBefore = std::move(context);
        entry.bundleID = std::move(bundle);
        history.append(std::move(entry), queue);
    }
    // show() must come first, since it creates the window and its root. The load's answer is still
    // pending on return, so call runUntilIdle() before checking entries.
    HistoryViewerRoot& showViewer(HistoryViewerWindow& viewer) {
        viewer.show();
        viewer.window()->resize(640, 480);
        return *viewer.root();
    }

    // The history is built from the folder, the queue and the clock, so it has to stay below them.
    // It is then also the first to be destroyed.
    testing::ScratchFolder folder;
    InlineExecutor queue;
    FakeClock clock;
    testing::WindowsDesktop sim;
    // A real, encrypted history on disk; its operations run at once, their answers posted to the main thread.
    TypingHistoryStore history{folder / "history.db", *SymmetricKey::random(), [](std::string_view) { return true; },
                               queue, clock};
};

TEST_F(HistoryViewerTest, AnEmptyHistorySaysItIsLoadingThenHowToCollect) {
    HistoryViewerWindow viewer(history, sim.main);
    auto& root = showViewer(viewer);
    // The answer has been posted but not delivered, which is what keeps the loading text on
    // screen.
    EXPECT_FALSE(root.loaded());
    EXPECT_EQ(root.countLabel().text(), "0 entrées");
    EXPECT_EQ(root.placeholderDescription().text(), "Chargement…");
    sim.main.runUntilIdle();
    EXPECT_TRUE(root.loaded());
    EXPECT_FALSE(root.showsList());
    EXPECT_EQ(root.placeholderDescription().text(),
              "Active la collecte dans Préférences > Personnalisation et accepte quelques suggestions.");
    testing::picture(*viewer.window(), "history-empty");
}

// Collecting is on, but the keyring did not answer for the history's key (its password prompt left
// open or dismissed): the viewer says the history is off and why, not to switch collecting on.
TEST_F(HistoryViewerTest, AHistoryWithoutItsKeySaysTheKeyringKeepsItOff) {
    MemorySecretStore keyring;
    // The failure has to be set before the load, which is when the store reads its key.
    keyring.failOperation(MemorySecretStore::Operation::read, SecretServiceStore::noAnswer);
    TypingHistoryStore closed(
        folder / "closed.db", keyring, [](std::string_view) { return true; }, queue, clock);
    // The queue is inline, so the load has finished when this returns and the next line can check
    // its result.
    closed.load(queue);
    EXPECT_TRUE(closed.isOffForWantOfKey());
    // An empty list would normally lead to the advice to switch collecting on. Here the viewer has
    // to ask the store why it has nothing to show.
    HistoryViewerWindow viewer(closed, sim.main);
    auto& root = showViewer(viewer);
    sim.main.runUntilIdle();
    EXPECT_FALSE(root.showsList());
    EXPECT_EQ(root.placeholderDescription().text(),
              "L'historique est désactivé : le trousseau de clés n'a pas répondu ou a refusé l'accès. "
              "Déverrouille-le, puis relance Murmurelle.");
    EXPECT_FALSE(history.isOffForWantOfKey()) << "a history with its key is not off";
    testing::picture(*viewer.window(), "history-without-key");
}

TEST_F(HistoryViewerTest, ListsTheEntriesNewestFirstWithTheirApplicationAndContext) {
    record("à demain alors", "On se voit", std::string("org.example.Mail"), 1);
    record("merci beaucoup", "", std::nullopt, 2);
    std::string longText;
    // The sentence has 28 characters, so 40 of them make 1,120: enough to test how the row copes
    // with a long text and a long context.
    for (int i = 0; i < 40; ++i) longText += "une phrase qui ne finit pas ";
    record(longText + "enfin", "Le contexte aussi est long : " + longText, std::string("org.example.Notes"), 4);
    HistoryViewerWindow viewer(history, sim.main);
    auto& root = showViewer(viewer);
    sim.main.runUntilIdle();

    ASSERT_TRUE(root.showsList());
    EXPECT_EQ(root.countLabel().text(), "3 entrées");
    // Within a row, index 1 is the application, and the accepted text comes last. A context goes
    // between them at index 2, so a row has four texts with it and three without.
    const auto rows = root.rowTexts();
    ASSERT_EQ(rows.size(), 3u);
    // Newest first.
    EXPECT_EQ(rows[0][1], "org.example.Notes");
    // This entry has neither application nor context: a dash fills the application's place, but
    // the context's is dropped, which moves the accepted text from index 3 to 2.
    ASSERT_EQ(rows[1].size(), 3u);  // no context line for an empty context
    EXPECT_EQ(rows[1][1], "—");
    EXPECT_EQ(rows[1][2], "merci beaucoup");
    ASSERT_EQ(rows[2].size(), 4u);
    EXPECT_EQ(rows[2][1], "org.example.Mail");
    // The viewer adds the ellipsis: the recorded context is just "On se voit".
    EXPECT_EQ(rows[2][2], "…On se voit");
    EXPECT_EQ(rows[2][3], "à demain alors");
    testing::picture(*viewer.window(), "history-list");
}

TEST_F(HistoryViewerTest, ShowsTheFiveHundredMostRecentOfALongerHistory) {
    // Recorded from oldest to newest, with minutes 0 to 599. The 500 most recent are therefore 599
    // down to 100, and the count label gives the number shown, not the 600 stored.
    for (int i = 0; i < 600; ++i) record("phrase " + std::to_string(i), "", std::nullopt, i);
    HistoryViewerWindow viewer(history, sim.main);
    auto& root = showViewer(viewer);
    sim.main.runUntilIdle();
    ASSERT_EQ(root.entries().size(), 500u);
    EXPECT_EQ(root.countLabel().text(), "500 entrées");
    EXPECT_EQ(root.entries().front().accepted, "phrase 599");
    EXPECT_EQ(root.entries().back().accepted, "phrase 100");
}

TEST_F(HistoryViewerTest, ShowingAgainBringsBackTheSameWindowAndReloads) {
    HistoryViewerWindow viewer(history, sim.main);
    showViewer(viewer);
    sim.main.runUntilIdle();
    // Kept to show that closing only hides the window: the pointer is used again after close() and
    // must still be the viewer's window.
    QWidget* first = viewer.window();
    // Built in the middle of the screen, then left where the user puts it.
    const QRect screen = first->screen()->availableGeometry();
    // The centre may be off by 8 pixels in all, horizontal and vertical distance added together.
    EXPECT_LE((first->geometry().center() - screen.center()).manhattanLength(), 8);
    first->move(first->pos() + QPoint(30, 20));
    const QPoint moved = first->pos();
    viewer.window()->close();
    // Added while the window is closed, so the count can reach 1 only if showing it again starts a
    // new load.
    record("nouvelle phrase", "", std::nullopt, 1);
    viewer.show();
    sim.main.runUntilIdle();
    EXPECT_EQ(viewer.window(), first);
    EXPECT_EQ(first->pos(), moved);
    EXPECT_EQ(viewer.root()->countLabel().text(), "1 entrées");
}

// The optional third argument receives the window and tells whether the desktop keeps it out of
// screen captures. The footer promises this only on a true answer: without the function, or when
// it returns false, just the sentence about encrypted data remains.
TEST_F(HistoryViewerTest, ThePromiseAboutCapturesStandsOnlyWhereTheDesktopKeepsIt) {
    HistoryViewerWindow plain(history, sim.main);
    EXPECT_EQ(showViewer(plain).footer().text(), "Données chiffrées sur ton ordinateur, jamais envoyées.");

    QWidget* excluded = nullptr;
    HistoryViewerWindow guarded(history, sim.main, [&](QWidget& window) {
        excluded = &window;
        return true;
    });
    EXPECT_EQ(
        showViewer(guarded).footer().text(),
        "Cette fenêtre désactive les captures d'écran système. Données chiffrées sur ton ordinateur, jamais envoyées.");
    // The function must be given the viewer's top-level window, not a widget inside it.
    EXPECT_EQ(excluded, guarded.window());

    HistoryViewerWindow refused(history, sim.main, [](QWidget&) { return false; });
    EXPECT_EQ(showViewer(refused).footer().text(), "Données chiffrées sur ton ordinateur, jamais envoyées.");
}

TEST_F(HistoryViewerTest, AHistoryThatCannotOpenShowsTheEmptyPlaceholder) {
    std::filesystem::create_directories(folder / "blocked.db");  // a folder where the database should be
    TypingHistoryStore broken(
        folder / "blocked.db", *SymmetricKey::random(), [](std::string_view) { return true; }, queue, clock);
    HistoryViewerWindow viewer(broken, sim.main);
    auto& root = showViewer(viewer);
    sim.main.runUntilIdle();
    // A failed opening still has to answer the load. Without that answer the viewer would stay on
    // its loading text.
    EXPECT_TRUE(root.loaded());
    EXPECT_FALSE(root.showsList());
    EXPECT_EQ(root.countLabel().text(), "0 entrées");
}

}  // namespace
}  // namespace murmurelle
