#include "PartsHarness.h"

#include <gtest/gtest.h>

namespace murmurelle::testing {
namespace {

using Key = KeyInterceptor::Key;

// The ghost's following, the key commands and the reply commit, each made from its constructor and
// launched as the application object launches them; the test hands over each pass.
class Parts : public ::testing::Test {
protected:
    void SetUp() override {
        h().store->personalizationEnabled.set(true);
        h().store->typoEnabled.set(false);
        p.install();
    }

    AppHarness& h() { return p.h; }
    std::string fieldText() { return p.h.fieldText(); }
    const SurfaceRecord& record() { return p.h.surfaces.record; }

    // A misspelt word that the spelling guesses correct, both languages asked.
    void misspell(const std::string& word, const std::string& correction) {
        h().store->typoEnabled.set(true);
        h().spellChecker.addWords("fr", {"Je", "suis"});
        for (const char* language : {"fr", "en"}) h().spellChecker.setGuesses(language, word, {correction});
    }

    void pressAndLand(Key key) {
        p.press(key);
        ASSERT_TRUE(p.settle());
    }

    PartsHarness p;
};

TEST_F(Parts, AGhostShownArmsItsKeysAndHideAndDisarmTakesBothAway) {
    p.showGhost("Hello ", "Bonjour");
    EXPECT_TRUE(p.ghost.visible());
    EXPECT_EQ(record().ghostText, "Bonjour");
    EXPECT_TRUE(h().keys.active);
    EXPECT_EQ(p.ghost.shownGhost(), "Bonjour");
    ASSERT_TRUE(p.ghost.followedField());

    p.ghost.hideAndDisarm();
    EXPECT_FALSE(p.ghost.visible());
    EXPECT_FALSE(record().ghostVisible);
    EXPECT_FALSE(h().keys.active);
}

TEST_F(Parts, TypingAlongTheGhostKeepsWhatWasTypedAndShowsTheRest) {
    p.showGhost("Hello ", "Bonjour");
    EXPECT_EQ(p.ghost.ghostAnchorFull(), "Hello Bonjour");

    h().desktop.type("bon");  // another letter case than the ghost's
    p.follow();
    EXPECT_EQ(record().ghostText, "jour");
    EXPECT_TRUE(h().keys.active);
    EXPECT_EQ(p.ghost.partial().remainder, "jour");
    EXPECT_EQ(p.ghost.partial().soFar, "Bon");
    EXPECT_EQ(p.ghost.shownGhost(), "jour");
}

TEST_F(Parts, ADismissalHoldsForExactlyItsTextAndAnyOtherForgetsIt) {
    p.ghost.dismissText("Merci");
    EXPECT_TRUE(p.ghost.dismissedFor("Merci"));
    EXPECT_TRUE(p.ghost.dismissedFor("Merci"));
    EXPECT_FALSE(p.ghost.dismissedFor("Merci!"));
    EXPECT_FALSE(p.ghost.dismissedFor("Merci"));
}

TEST_F(Parts, TheAnchorFollowsAnAcceptOnlyWhileRollingAndInTheSameText) {
    struct Case {
        const char* committed;
        std::optional<std::string> bundle;
        bool rollingOff;
        bool extends;
    };
    for (const auto& c : std::vector<Case>{
             {"Hello Bonjour, je vous", "com.example.notes", false, true},
             {"Hello Bonjour, je vous", "com.example.other", false, false},
             {"Hello Bonjour, je vous", std::nullopt, false, false},
             {"Salut Bonjour, je vous", "com.example.notes", false, false},
             {"Hello Bonjour, je vous", "com.example.notes", true, false},
         }) {
        SCOPED_TRACE(c.committed);
        p.ghost.fieldLeft();
        p.showGhost("Hello ", "Bonjour, je");  // the anchor: "Hello Bonjour, je"
        ASSERT_EQ(p.ghost.ghostAnchorFull(), "Hello Bonjour, je");
        if (c.rollingOff) h().environment.set("MURMURELLE_ROLLING_OFF", "");
        p.ghost.extendAnchorOnAccept(c.committed, c.bundle);
        EXPECT_EQ(p.ghost.ghostAnchorFull(), c.extends ? c.committed : "Hello Bonjour, je");
    }
}

TEST_F(Parts, TabWritesAChunkAtATimeIntoTheFieldAndTheLastOneEndsTheAccept) {
    p.showGhost("Bonjour", " \u00e0 tous");
    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Bonjour \u00e0 ");
    EXPECT_EQ(p.ghost.partial().remainder, "tous");
    EXPECT_TRUE(h().keys.active);
    EXPECT_EQ(h().ledger->today().keystrokesSaved, 2);

    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Bonjour \u00e0 tous");
    EXPECT_FALSE(p.ghost.partial().inProgress());
    EXPECT_FALSE(h().keys.active);
    // No ghost is offered again for the text the accept wrote.
    EXPECT_TRUE(p.ghost.dismissedFor("Bonjour \u00e0 tous"));
    EXPECT_TRUE(h().keys.replayed.empty());
}

// The field the ghost was drawn for lost the focus before the key's read, or refuses the write: the
// ghost stands down either way, and only a host that refused gets its key back.
TEST_F(Parts, AKeyThatFindsItsFieldChangedOrRefusingStandsTheGhostDown) {
    const auto window = h().desktop.openWindow(*h().fieldSnapshot().pid, "Autre");
    const auto other = h().desktop.addField(window, {});
    h().desktop.focusField(h().field);
    p.showGhost("Bonjour", " \u00e0 tous");
    h().desktop.focusField(other);
    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Bonjour");
    EXPECT_EQ(text::fromUtf16(h().desktop.fieldValue(other)), "");
    EXPECT_FALSE(h().keys.active);
    EXPECT_FALSE(p.ghost.partial().inProgress());
    EXPECT_EQ(h().log.count("accept_field_changed"), 1u);
    EXPECT_TRUE(h().keys.replayed.empty());

    h().desktop.focusField(h().field);
    p.showGhost("Bonjour", " \u00e0 tous");
    h().desktop.setSelectedTextWrites(*h().fieldSnapshot().pid, SelectedTextWrites::refuse);
    h().desktop.failKeyEventCreation(1);
    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Bonjour");
    EXPECT_FALSE(h().keys.active);
    EXPECT_EQ(h().log.count("accept_write_refused"), 1u);
    EXPECT_EQ(h().keys.replayed.size(), 1u);
    EXPECT_EQ(h().ledger->today().keystrokesSaved, 0);
}

TEST_F(Parts, ACorrectionTakesPrecedenceOverTheGhostAndLeavesATypedFieldAlone) {
    misspell("contnet", "content");
    p.showGhost("Je suis contnet ", "");
    ASSERT_TRUE(p.ghost.currentTypo());
    EXPECT_EQ(p.ghost.currentTypo()->original, "contnet");
    EXPECT_EQ(p.ghost.currentTypoTrailing(), " ");
    ASSERT_EQ(record().corrections.size(), 1u);
    EXPECT_TRUE(h().keys.active);
    // The model's ghost for the same text comes after the correction was drawn.
    p.predictor.suggestion.set("de te voir");

    pressAndLand(Key::tab);
    EXPECT_EQ(fieldText(), "Je suis content ");
    EXPECT_EQ(h().log.count("typo_accepted"), 1u);
    EXPECT_FALSE(p.ghost.currentTypo());
    EXPECT_FALSE(h().keys.active);
    EXPECT_EQ(h().log.count("partial_accept"), 0u);

    // The user types on before the write runs: the Backspaces would eat what they typed.
    p.showGhost("Je suis contnet ", "");
    ASSERT_TRUE(p.ghost.currentTypo());
    ASSERT_TRUE(h().holdWrites());
    p.press(Key::acceptAll);
    h().desktop.type("s");
    h().releaseWrites();
    ASSERT_TRUE(p.settle());
    EXPECT_EQ(fieldText(), "Je suis contnet s");
    EXPECT_EQ(h().log.count("typo_accepted"), 1u);
    EXPECT_FALSE(p.ghost.currentTypo());
}

TEST_F(Parts, EscOverACorrectionIgnoresTheWordAndDismissesTheText) {
    misspell("contnet", "content");
    p.showGhost("Je suis contnet ", "");
    ASSERT_TRUE(p.ghost.currentTypo());
    pressAndLand(Key::esc);

    EXPECT_EQ(h().log.count("typo_ignored"), 1u);
    EXPECT_FALSE(h().spellChecker.firstMisspelledRange("contnet", "fr"));
    EXPECT_FALSE(p.ghost.currentTypo());
    EXPECT_FALSE(h().keys.active);
    EXPECT_EQ(fieldText(), "Je suis contnet ");
    EXPECT_TRUE(p.ghost.dismissedFor("Je suis contnet "));
}

// The reply commit asks the rest of the application through its hooks alone: the ghost stands down
// when the rewrite starts, and the field's text after the write is the one dismissed.
TEST_F(Parts, ARewriteStreamsPieceByPieceIntoTheCardThenTheFieldThroughTheHooks) {
    h().desktop.setFieldValue(h().field, "Bonjour \u00e0 tous");
    h().desktop.moveCaret(h().field, 15);
    h().translationEngine().reply = {"Hello", " every", "one."};

    EXPECT_TRUE(p.replyCommit.handleCommitKey());
    // A second key while the first rewrite runs is swallowed and dropped.
    EXPECT_TRUE(p.replyCommit.handleCommitKey());
    ASSERT_TRUE(h().main.runUntil([&] { return !p.replyCommit.commitInFlight(); }));
    ASSERT_TRUE(p.settle());

    EXPECT_EQ(fieldText(), "Hello everyone.");
    EXPECT_EQ(p.hookCalls.ghostStoodDown, 1);
    EXPECT_EQ(p.hookCalls.dismissed, std::vector<std::string>{"Hello everyone."});
    EXPECT_EQ(h().log.count("translate_commit_busy"), 1u);
    ASSERT_EQ(record().cardShows.size(), 1u);
    EXPECT_EQ(record().cardBodies,
              (std::vector<std::string>{"\u2026", "Hello", "Hello every", "Hello everyone.", "Hello everyone."}));
    EXPECT_EQ(h().ledger->today().translations, 1);
}

}  // namespace
}  // namespace murmurelle::testing
