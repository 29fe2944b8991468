#include "AppHarness.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleCore/SuggestionPolicy.h"

#include <gtest/gtest.h>

namespace murmurelle::testing {
namespace {

// The notes field after the user typed "Hello " and the predictor answered with a ghost for it.
class GhostFollowingTest : public ::testing::Test {
protected:
    void launch(bool personalisation = true) {
        h.environment.set("MURMURELLE_AX_PUSH_OFF", "");
        h.environment.set("MURMURELLE_INSTANT_PAINT_OFF", "");
        h.build();
        h.store->typoEnabled.set(false);
        h.store->personalizationEnabled.set(personalisation);
        h.launch();
        h.passes();
    }

    // The ghost published for the prefix the pass last handed to the predictor, then drawn.
    void showGhost(const std::string& typed, const std::string& ghost) {
        h.desktop.type(typed);
        h.passes(2);
        ASSERT_EQ(h.app->lastPredictedPrefix(), text());
        publish(text(), ghost);
        h.passes();
        ASSERT_EQ(h.surfaces.record.ghostText, ghost);
    }

    void publish(const std::string& prefix, const std::string& ghost) {
        h.app->predictor().suggestion.set(ghost);
        h.app->predictor().predictedForPrefix.set(prefix);
    }

    std::string text() const { return text::fromUtf16(h.desktop.fieldValue(h.field)); }

    std::vector<TypingHistoryEntry> history() {
        std::optional<std::vector<TypingHistoryEntry>> entries;
        h.store->history().allEntries(h.main, [&](auto all) { entries = std::move(all); });
        h.main.runUntil([&] { return entries.has_value(); });
        return entries.value_or(std::vector<TypingHistoryEntry>{});
    }

    const std::string& shown() const { return h.surfaces.record.ghostText; }

    AppHarness h;
};

// The ghost is drawn as an accept would write it: controls that reorder or hide text are not shown.
TEST_F(GhostFollowingTest, TheGhostIsDrawnWithoutTheControlsAnAcceptWouldDrop) {
    launch();
    h.desktop.type("Je confirme");
    h.passes(2);
    publish(text(), " la r\u00e9union\u202E de jeudi\u202C");
    h.passes();
    EXPECT_EQ(shown(), " la r\u00e9union de jeudi");
}

TEST_F(GhostFollowingTest, TypingAlongTheGhostKeepsItsRestShownAndArmed) {
    launch();
    showGhost("Hello ", "Bonjour");
    EXPECT_TRUE(h.keys.active);
    EXPECT_EQ(h.app->ghostAnchorFull(), "Hello Bonjour");
    EXPECT_EQ(h.log.count("ghost_anchor_set"), 1u);

    h.desktop.type("bon");  // another letter case than the ghost's
    h.passes();
    EXPECT_EQ(shown(), "jour");
    EXPECT_TRUE(h.keys.active);
    EXPECT_EQ(h.app->partialRemainder(), "jour");

    // Used up by typing: recorded when the text leaves it.
    h.desktop.type("jour");
    h.passes();
    EXPECT_EQ(h.app->partialRemainder(), "");
}

TEST_F(GhostFollowingTest, WithRollingLeavingTheGhostClearsItWithoutRecording) {
    launch();
    showGhost("Hello ", "bonjour");
    h.desktop.type("b");
    h.passes();
    EXPECT_EQ(shown(), "onjour");

    h.desktop.type("x");
    h.passes();
    EXPECT_EQ(h.log.count("ghost_anchor_cleared"), 1u);
    EXPECT_EQ(h.app->partialRemainder(), "");
    EXPECT_EQ(h.app->ghostAnchorFull(), "");
    EXPECT_FALSE(h.surfaces.record.ghostVisible);
    EXPECT_FALSE(h.keys.active);
    EXPECT_TRUE(history().empty());
}

TEST_F(GhostFollowingTest, WithoutRollingDivergingRecordsWhatWasTypedAlongAndHidesAtOnce) {
    h.environment.set("MURMURELLE_ROLLING_OFF", "");
    launch();
    showGhost("Hello ", "bonjour à tous");
    EXPECT_EQ(h.app->ghostAnchorFull(), "");  // no anchoring without rolling

    h.desktop.type("bonjour à");
    h.passes();
    EXPECT_EQ(shown(), " tous");
    EXPECT_TRUE(h.keys.active);

    h.desktop.type("x");
    h.passes();
    EXPECT_FALSE(h.surfaces.record.ghostVisible);
    EXPECT_FALSE(h.keys.active);
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].accepted, "bonjour à");
    EXPECT_EQ(entries[0].contextBefore, "Hello ");
    EXPECT_EQ(entries[0].source, EntrySource::accept);
    EXPECT_EQ(entries[0].midWordContinuation, false);
    ASSERT_EQ(h.app->predictor().historySnapshot().size(), 1u);
    EXPECT_EQ(h.app->predictor().historySnapshot()[0].accepted, "bonjour à");
}

TEST_F(GhostFollowingTest, OnlyTheCurrentPrefixesSuggestionIsDrawnAndOnlyWithACaret) {
    launch();
    showGhost("Bonjour", " à tous");
    h.desktop.type(" et");
    h.passes();
    publish("Bonjour", " à tous");  // a late answer for the older prefix
    h.passes();
    EXPECT_FALSE(h.surfaces.record.ghostVisible);
    EXPECT_FALSE(h.keys.active);

    // The host stops telling where its caret is and nothing estimates it: nothing is drawn.
    const auto pid = h.desktop.workspace().frontmostApplication()->pid;
    h.desktop.failAttribute(pid, "AXBoundsForRange", AXError::failure);
    h.passes(30);
    publish(text(), " bien");
    h.passes();
    EXPECT_FALSE(h.surfaces.record.ghostVisible);
    EXPECT_FALSE(h.keys.active);
}

TEST_F(GhostFollowingTest, RepeatedPassesOverOnePrefixPredictOnce) {
    launch();
    h.loadSuggestionModel();
    h.desktop.type("Bonjour à");
    h.passes(6);
    EXPECT_EQ(h.app->predictor().generationJobsStarted(), 1);
    EXPECT_EQ(h.app->predictor().lastGenerationJob()->prefix, "Bonjour à");

    // Changes closer together than the wait give one prediction, for the last prefix.
    h.desktop.type(" t");
    h.advance(std::chrono::milliseconds(50));  // a pass sees " t"
    h.desktop.type("o");
    h.main.advance(std::chrono::milliseconds(10));
    h.app->tickThrottled();
    h.settleReads();
    h.passes(3);
    EXPECT_EQ(h.app->predictor().generationJobsStarted(), 2);
    EXPECT_EQ(h.app->predictor().lastGenerationJob()->prefix, "Bonjour à to");
}

TEST_F(GhostFollowingTest, ThePredictionWaitsFromTheLastChangeOfTheTextNotFromTheLastPass) {
    launch();
    h.loadSuggestionModel();
    h.passes(2);
    const int before = h.app->predictor().generationJobsStarted();
    const auto pass = [&] {
        h.app->tickThrottled();
        h.settleReads();
    };
    h.desktop.type("Bonjour \u00e0 t");
    pass();  // sees the change
    h.main.advance(std::chrono::milliseconds(10));
    pass();  // the same text again
    EXPECT_EQ(h.app->predictor().generationJobsStarted(), before);
    h.main.advance(std::chrono::milliseconds(5));
    EXPECT_EQ(h.app->predictor().generationJobsStarted(), before + 1);
    EXPECT_EQ(h.app->predictor().lastGenerationJob()->prefix, "Bonjour \u00e0 t");
}

TEST_F(GhostFollowingTest, TypingAlongAStreamingGhostLetsItsGenerationGoOnAndFollowsWhatItAdds) {
    h.environment.set("MURMURELLE_GHOST_STREAM", "");
    launch();
    h.loadSuggestionModel();
    h.desktop.type("Hello ");
    h.passes(2);
    ASSERT_TRUE(h.app->predictor().lastGenerationJob());
    ASSERT_EQ(h.app->predictor().lastGenerationJob()->prefix, "Hello ");
    // Its generation still runs, and has streamed a first partial text.
    const GenerationTaskHandle streaming = GenerationTask::make();
    h.app->predictor().planner().setCurrentTask(streaming);
    publish("Hello ", "bon");
    h.app->predictor().suggestionSource.set(SuggestionSource::llm);
    h.passes();
    ASSERT_EQ(shown(), "bon");

    h.desktop.type("b");
    h.passes();
    EXPECT_FALSE(streaming->isCancelled());
    EXPECT_EQ(shown(), "on");
    EXPECT_FALSE(h.log.contains("ghost_rolling_refill")) << "the stream is still adding to the ghost";

    publish("Hello ", "bonjour \u00e0 tous");  // the stream goes on
    h.passes();
    EXPECT_EQ(shown(), "onjour \u00e0 tous");
    h.desktop.type("onj");
    h.passes();
    EXPECT_EQ(shown(), "our \u00e0 tous");
    streaming->finish();

    // Without streaming, typing along ends the generation as before.
    h.environment.unset("MURMURELLE_GHOST_STREAM");
    const GenerationTaskHandle plain = GenerationTask::make();
    h.app->predictor().planner().setCurrentTask(plain);
    h.desktop.type("o");
    h.passes();
    EXPECT_TRUE(plain->isCancelled());
    EXPECT_EQ(shown(), "ur \u00e0 tous");
}

TEST_F(GhostFollowingTest, EmojiShortcodeIsReplacedWhileTheFieldStillEndsWithIt) {
    launch();
    h.desktop.type("merci :smile: ");
    h.passes();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(text(), "merci \U0001F604 ");
    EXPECT_EQ(h.log.count("emoji_expanded"), 1u);
    EXPECT_FALSE(h.app->lastPredictedPrefix());
}

TEST_F(GhostFollowingTest, EmojiReplacementIsQueuedAndReportedOnceWhileItsWriteIsOnTheWay) {
    launch();
    h.desktop.type("merci :smile: ");
    h.passes();  // the pass queues the write
    // A repaint draws from the field as that pass read it, whether or not the write landed since:
    // it still sees the shortcode.
    h.app->repaintThrottled();
    h.main.runUntilIdle();
    EXPECT_EQ(h.log.count("emoji_expanded"), 1u);
    EXPECT_FALSE(h.surfaces.record.ghostVisible);
    ASSERT_TRUE(h.settle());
    h.passes();
    EXPECT_EQ(text(), "merci \U0001F604 ");
    EXPECT_EQ(h.log.count("emoji_expanded"), 1u);

    // The same shortcode typed again later is replaced again.
    h.desktop.type(":smile: ");
    h.passes();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(text(), "merci \U0001F604 \U0001F604 ");
    EXPECT_EQ(h.log.count("emoji_expanded"), 2u);
}

TEST_F(GhostFollowingTest, EmojiReplacementGivesUpWhenTheTextMovedOnBeforeTheWrite) {
    launch();
    h.desktop.type("merci :smile: ");
    ASSERT_TRUE(h.holdWrites());
    h.passes();  // the pass queues the write
    h.desktop.type("Paul");
    h.releaseWrites();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(text(), "merci :smile: Paul");
}

TEST_F(GhostFollowingTest, TypoWaitsToSettleRightAfterTheWordAndIsDrawnOnce) {
    h.spellChecker.addWords("fr", {"le"});
    h.spellChecker.addWords("en", {"the"});
    for (const char* language : {"fr", "en"}) {
        h.spellChecker.setGuesses(language, "bonjuor", {"bonjour"});
        h.spellChecker.setGuesses(language, "bonjuors", {"bonjours"});
    }
    launch();
    h.store->typoEnabled.set(true);

    h.desktop.type("bonjuor");
    h.passes(7);  // 0.3 s after the word was first seen
    EXPECT_TRUE(h.surfaces.record.corrections.empty());
    h.desktop.type("s");  // another length: the wait starts again
    h.passes(7);
    EXPECT_TRUE(h.surfaces.record.corrections.empty());
    h.passes(1);  // 0.35 s
    ASSERT_EQ(h.surfaces.record.corrections.size(), 1u);
    EXPECT_EQ(h.surfaces.record.corrections[0].original, "bonjuors");
    EXPECT_EQ(h.surfaces.record.corrections[0].suggestion, "bonjours");
    EXPECT_TRUE(h.surfaces.record.corrections[0].wordRect.has_value());
    EXPECT_TRUE(h.keys.active);

    h.passes(5);
    EXPECT_EQ(h.surfaces.record.corrections.size(), 1u);
    EXPECT_EQ(h.log.count("typo_suggested"), 1u);
    EXPECT_EQ(h.app->currentTypo()->original, "bonjuors");

    // Followed by a separator it is shown at once.
    h.desktop.setFieldValue(h.field, "");
    h.passes();
    EXPECT_FALSE(h.app->currentTypo());
    h.desktop.type("bonjuor ");
    h.passes();
    EXPECT_EQ(h.surfaces.record.corrections.size(), 2u);
}

// A commit stands the correction down but leaves the word as it was: the next pass draws it again
// before it arms the keys, so that Tab never takes a correction the user cannot see.
TEST_F(GhostFollowingTest, ACorrectionHiddenMeanwhileIsDrawnAgainBeforeTheKeysAreArmed) {
    h.spellChecker.addWords("fr", {"le"});
    h.spellChecker.addWords("en", {"the"});
    for (const char* language : {"fr", "en"}) h.spellChecker.setGuesses(language, "bonjuor", {"bonjour"});
    launch();
    h.store->typoEnabled.set(true);
    h.desktop.type("bonjuor ");
    h.passes();
    ASSERT_EQ(h.surfaces.record.corrections.size(), 1u);
    ASSERT_TRUE(h.keys.active);

    h.surfaces.record.ghostVisible = false;
    h.keys.active = false;
    h.passes();
    EXPECT_EQ(h.surfaces.record.corrections.size(), 2u);
    EXPECT_TRUE(h.surfaces.record.ghostVisible);
    EXPECT_TRUE(h.keys.active);
    EXPECT_EQ(h.log.count("typo_suggested"), 1u);
}

// A busy machine: the spelling guess is still on its way when the model's ghost for the same text
// is drawn. Once the guess comes, the correction takes the ghost's place, as it would have done had
// the guess come first, without waiting for the text to change.
TEST_F(GhostFollowingTest, ASpellingGuessThatComesAfterTheModelsGhostStillBringsTheCorrection) {
    h.spellChecker.addWords("fr", {"le"});
    h.spellChecker.addWords("en", {"the"});
    for (const char* language : {"fr", "en"}) h.spellChecker.setGuesses(language, "bonjuor", {"bonjour"});
    h.spellChecker.setGuessesPending(true);
    launch();
    h.store->typoEnabled.set(true);
    h.loadSuggestionModel();
    for (int i = 0; i < 4; ++i) h.engine->script({" mes", " chers", " amis", "."});

    h.desktop.type("Oui bonjuor ");
    h.passes(3);
    ASSERT_TRUE(h.surfaces.record.ghostVisible);
    ASSERT_FALSE(shown().empty()) << "the model's ghost is drawn while the guess is on its way";
    EXPECT_TRUE(h.surfaces.record.corrections.empty());

    h.spellChecker.setGuessesPending(false);
    h.passes(2);
    ASSERT_EQ(h.surfaces.record.corrections.size(), 1u);
    EXPECT_EQ(h.surfaces.record.corrections[0].original, "bonjuor");
    EXPECT_EQ(h.surfaces.record.corrections[0].suggestion, "bonjour");
    EXPECT_TRUE(h.keys.active);
    EXPECT_EQ(h.log.count("typo_suggested"), 1u);
    h.passes(5);
    EXPECT_EQ(h.surfaces.record.corrections.size(), 1u);
}

TEST_F(GhostFollowingTest, BackspaceIntoHalfAWordSuppressesSuggestionsUntilTheWordIsWhole) {
    h.spellChecker.addWords("fr", {"Bonjour", "tous"});
    h.spellChecker.addWords("en", {"hello"});
    launch();
    showGhost("Bonjour tous", " les amis");
    h.desktop.type("x");
    h.passes(2);
    ASSERT_EQ(h.app->lastPredictedPrefix(), "Bonjour tousx");

    h.desktop.pressKey(keycode::backspace);  // back to a whole word: the pass goes on
    h.passes(2);
    EXPECT_EQ(h.log.count("ghost_backspace_suppress"), 0u);
    EXPECT_EQ(h.app->lastPredictedPrefix(), "Bonjour tous");

    h.desktop.pressKey(keycode::backspace);  // "tou": half a word
    h.passes();
    EXPECT_EQ(h.log.count("ghost_backspace_suppress"), 1u);
    EXPECT_FALSE(h.app->lastPredictedPrefix());
    EXPECT_FALSE(h.surfaces.record.ghostVisible);
    EXPECT_FALSE(h.keys.active);
}

TEST(GhostFollowingRules, RenderAndConsumeTests) {
    EXPECT_TRUE(GhostFollowing::isLiveConsumeMatch("Bonjour", "bON"));
    EXPECT_TRUE(GhostFollowing::isLiveConsumeMatch("Élan", "él"));
    EXPECT_FALSE(GhostFollowing::isLiveConsumeMatch("Bonjour", "bx"));
    EXPECT_TRUE(GhostFollowing::shouldRenderSuggestion(" à tous", "Bonjour", "Bonjour"));
    EXPECT_FALSE(GhostFollowing::shouldRenderSuggestion("", "Bonjour", "Bonjour"));
    EXPECT_FALSE(GhostFollowing::shouldRenderSuggestion(" à tous", "Bonjour", "bonjour"));
}

}  // namespace
}  // namespace murmurelle::testing
