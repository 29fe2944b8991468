#include "AppHarness.h"

#include "MurmurelleCore/Tone.h"

#include <gtest/gtest.h>

namespace murmurelle::testing {
namespace {

using namespace std::chrono_literals;

// The rewrite streams on the main thread and ends with a write into the host's field on the AX
// client's queue: the main thread is pumped until the commit let go of the key.
bool runUntilCommitEnds(AppHarness& h) {
    return h.main.runUntil([&] { return !h.app->replyCommit().commitInFlight(); });
}

class ReplyCommit : public ::testing::Test {
protected:
    void SetUp() override { h.launch(); }

    MurmurelleAppDelegate& app() { return *h.app; }

    // The commit key, then everything it set going (the stream, the write into the field).
    void commit() {
        EXPECT_TRUE(app().replyCommit().handleCommitKey());
        ASSERT_TRUE(runUntilCommitEnds(h));
        h.settleReads();
    }

    void cycle() {
        EXPECT_TRUE(app().replyCommit().handleCycleTargetKey());
        h.settleReads();
    }

    const SurfaceRecord& card() const { return h.surfaces.record; }
    std::string lastHeader() const { return card().cardShows.empty() ? "" : card().cardShows.back().header; }

    AppHarness h;
};

TEST_F(ReplyCommit, TranslationStreamsIntoTheCardAndReplacesTheField) {
    h.desktop.type("Bonjour à tous");
    h.keys.active = true;
    h.surfaces.record.ghostVisible = true;
    h.translationEngine().reply = {"Hello", " everyone", "."};

    commit();

    EXPECT_EQ(h.fieldText(), "Hello everyone.");
    ASSERT_EQ(card().cardShows.size(), 1u);
    EXPECT_EQ(card().cardShows[0].header, "FR → EN · traduction…");
    EXPECT_EQ(card().cardShows[0].bundleID, "com.example.notes");
    // The placeholder, then the stream, ending on the whole rewrite.
    ASSERT_GE(card().cardBodies.size(), 3u);
    EXPECT_EQ(card().cardBodies.front(), "…");
    EXPECT_EQ(card().cardBodies[1], "Hello");
    EXPECT_EQ(card().cardBodies.back(), "Hello everyone.");
    EXPECT_EQ(card().cardAutoHide, 6.0);
    EXPECT_FALSE(card().cardBadge);
    // The ghost stood down for the rewrite.
    EXPECT_FALSE(h.keys.active);
    EXPECT_FALSE(h.surfaces.record.ghostVisible);
    EXPECT_EQ(h.log.count("translate_commit_start"), 1u);
    EXPECT_EQ(h.log.count("translate_commit_done"), 1u);
    EXPECT_EQ(h.ledger->today().translations, 1);
}

TEST_F(ReplyCommit, ProofreadingTakesTheApplicationsTone) {
    h.store->conversationTargets().setSelection(TargetSelection::reformulate(), "com.example.notes", "Brouillon");
    h.store->tones().setDefaultTone(Tone::formal);
    h.desktop.type("salut, tu viens ?");
    h.translationEngine().reply = {"Bonjour, ", "venez-vous ?"};

    commit();

    EXPECT_EQ(h.fieldText(), "Bonjour, venez-vous ?");
    EXPECT_EQ(lastHeader(), "FR ↺ relecture · Formel…");
    EXPECT_EQ(h.log.count("reformulate_commit_done"), 1u);
    EXPECT_FALSE(h.log.contains("translate_commit_done"));
    EXPECT_EQ(h.ledger->today().reformulations, 1);
    EXPECT_EQ(h.ledger->today().translations, 0);
}

TEST_F(ReplyCommit, BlanksAroundTheReplyAreTrimmedForTheModelButDeletedFromTheField) {
    h.desktop.type("  Bonjour  ");
    h.translationEngine().reply = {"Hello"};
    commit();
    EXPECT_EQ(h.fieldText(), "Hello");
}

TEST_F(ReplyCommit, GapsFoundByTheSurvivalCheckAddABadgeButTheFieldIsStillReplaced) {
    h.desktop.type("Rendez-vous avec Dupont le 12 mars");
    h.translationEngine().reply = {"See you on March"};
    commit();
    EXPECT_EQ(h.fieldText(), "See you on March");
    ASSERT_TRUE(card().cardBadge);
    EXPECT_TRUE(card().cardBadge->starts_with("⚠︎ à vérifier : ")) << *card().cardBadge;
    EXPECT_NE(card().cardBadge->find("12"), std::string::npos);
    EXPECT_NE(card().cardBadge->find("Dupont"), std::string::npos);
    EXPECT_EQ(h.log.count("translate_guard_flagged"), 1u);
}

TEST_F(ReplyCommit, AModelThatCannotLoadSaysSoForThreeSecondsAndLeavesTheField) {
    h.translationEngine().loadSucceeds = [](const std::string&) { return false; };
    h.desktop.type("Bonjour");
    commit();
    EXPECT_EQ(h.fieldText(), "Bonjour");
    EXPECT_EQ(card().cardBodies.back(), "⚠︎ modèle de traduction indisponible");
    EXPECT_EQ(card().cardAutoHide, 3.0);
    EXPECT_FALSE(h.log.contains("translate_commit_done"));
    EXPECT_EQ(h.ledger->today().translations, 0);
}

TEST_F(ReplyCommit, AReplyTooLongForTheModelSaysSoAndTheModelStillGoesWhenIdle) {
    h.store->conversationTargets().setSelection(TargetSelection::reformulate(), "com.example.notes", "Brouillon");
    h.desktop.type("Bonjour");
    h.translationEngine().reply = {"Hello"};
    h.translationEngine().promptTokens = 1'000'000;  // far past the instruction model's context
    commit();
    EXPECT_EQ(h.fieldText(), "Bonjour");
    EXPECT_EQ(card().cardBodies.back(), "⚠︎ réponse trop longue pour être relue");
    EXPECT_EQ(card().cardAutoHide, 3.0);
    EXPECT_TRUE(h.translationEngine().generations.empty());
    EXPECT_FALSE(h.log.contains("reformulate_commit_done"));

    // The model loaded for it goes after the same idle time as after a rewrite.
    ASSERT_TRUE(h.translation->ready());
    h.main.advance(murmurelle::ReplyCommit::translationIdleDelay);
    h.settleReads();
    EXPECT_EQ(h.log.count("translate_idle_unload"), 1u);
    EXPECT_FALSE(h.translation->ready());

    h.store->conversationTargets().setSelection(TargetSelection::fixed(TranslationTarget::en), "com.example.notes",
                                                "Brouillon");
    commit();
    EXPECT_EQ(card().cardBodies.back(), "⚠︎ réponse trop longue pour être traduite");
}

TEST_F(ReplyCommit, ABlankFieldShowsNoCard) {
    h.desktop.type("   ");
    commit();
    EXPECT_TRUE(card().cardShows.empty());
    EXPECT_EQ(h.log.count("translate_commit_start"), 1u);
    EXPECT_TRUE(h.translationEngine().generations.empty());
    EXPECT_EQ(h.fieldText(), "   ");
}

// A field too long to be read whole is no reply: its stretch around the caret is not rewritten in
// place of the text before the caret.
TEST_F(ReplyCommit, AFieldReadAroundItsCaretIsLeftAsItIs) {
    const std::string document(std::size_t(AXClient::wholeTextLimit) + 100, 'a');
    h.desktop.setFieldValue(h.field, document);
    h.desktop.moveCaret(h.field, static_cast<std::int64_t>(document.size()));
    commit();
    EXPECT_TRUE(h.translationEngine().generations.empty());
    EXPECT_EQ(h.fieldText(), document);
}

TEST_F(ReplyCommit, ARewriteCutShortByItsBudgetStaysOnTheCard) {
    h.desktop.type("Bonjour");
    h.translationEngine().reply = std::vector<std::string>(200, " mot");
    commit();
    EXPECT_EQ(h.fieldText(), "Bonjour");
    ASSERT_TRUE(card().cardBadge);
    EXPECT_EQ(*card().cardBadge, "⚠︎ réécriture incomplète : champ laissé tel quel");
}

TEST_F(ReplyCommit, WithTheCaretInsideTheReplyTheResultStaysOnTheCard) {
    h.desktop.type("Bonjour à tous");
    h.desktop.moveCaret(h.field, 7);
    h.translationEngine().reply = {"Hello everyone"};
    commit();
    EXPECT_EQ(h.fieldText(), "Bonjour à tous");
    EXPECT_EQ(card().cardBodies.back(), "Hello everyone");
    ASSERT_TRUE(card().cardBadge);
    EXPECT_EQ(*card().cardBadge, "⚠︎ curseur pas en fin de texte : champ laissé tel quel");
    EXPECT_EQ(card().cardAutoHide, 20.0);
    EXPECT_FALSE(h.log.contains("translate_commit_done"));
}

// While the model streams, the user goes on: the field is left alone and the result stays on the card.
TEST_F(ReplyCommit, AFieldThatChangedDuringTheRewriteIsLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(AppHarness&)> meanwhile;
        std::string expectedOriginal;
    };
    const std::vector<Case> cases = {
        {"kept typing", [](AppHarness& h) { h.desktop.type(" et"); }, "Bonjour et"},
        {"edited it", [](AppHarness& h) { h.desktop.setFieldValue(h.field, "Bonsoir"); }, "Bonsoir"},
        {"other field",
         [](AppHarness& h) {
             const auto other = h.desktop.launch("com.example.chat", "Chat");
             const auto window = h.desktop.openWindow(other, "Discussion");
             const auto field = h.desktop.addField(window, {});
             h.desktop.focusField(field);
             h.desktop.type("Coucou");
         },
         "Bonjour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.launch();
        h.desktop.type("Bonjour");
        h.translationEngine().holdLoads = true;
        h.translationEngine().reply = {"Hello"};
        ASSERT_TRUE(h.app->replyCommit().handleCommitKey());
        h.settleReads();
        c.meanwhile(h);
        h.translationEngine().releaseLoads();
        ASSERT_TRUE(runUntilCommitEnds(h));

        EXPECT_EQ(h.fieldText(), c.expectedOriginal);
        EXPECT_EQ(h.surfaces.record.cardBodies.back(), "Hello");
        ASSERT_TRUE(h.surfaces.record.cardBadge);
        EXPECT_EQ(*h.surfaces.record.cardBadge, "⚠︎ le texte a changé : champ laissé tel quel");
        EXPECT_EQ(h.log.count("commit_field_changed"), 1u);
        EXPECT_FALSE(h.log.contains("translate_commit_done"));
        EXPECT_EQ(h.ledger->today().translations, 0);
    }
}

TEST_F(ReplyCommit, NothingIsArmedWhileTheRewriteRuns) {
    h.desktop.type("Bonjour");
    h.passes();
    h.translationEngine().holdLoads = true;
    h.translationEngine().reply = {"Hello"};
    ASSERT_TRUE(app().replyCommit().handleCommitKey());
    h.settleReads();
    // A ghost for the text as it stands, as a late prediction would publish it: no pass shows it.
    app().predictor().suggestion.set(" à tous");
    app().predictor().predictedForPrefix.set("Bonjour");
    h.passes(3);
    EXPECT_FALSE(h.keys.active);
    EXPECT_FALSE(h.surfaces.record.ghostVisible);

    h.translationEngine().releaseLoads();
    ASSERT_TRUE(runUntilCommitEnds(h));
    EXPECT_EQ(h.fieldText(), "Hello");
}

TEST_F(ReplyCommit, ASecondCommitKeyWhileOneRunsIsDropped) {
    h.desktop.type("Bonjour");
    h.translationEngine().holdLoads = true;
    h.translationEngine().reply = {"Hello"};
    ASSERT_TRUE(app().replyCommit().handleCommitKey());
    h.settleReads();
    EXPECT_TRUE(app().replyCommit().handleCommitKey());  // swallowed, so that the host does not send the reply
    h.settleReads();
    EXPECT_EQ(h.log.count("translate_commit_busy"), 1u);
    EXPECT_EQ(h.log.count("translate_commit_start"), 1u);

    h.translationEngine().releaseLoads();
    ASSERT_TRUE(runUntilCommitEnds(h));
    EXPECT_EQ(h.fieldText(), "Hello");
    EXPECT_EQ(h.translationEngine().generations.size(), 1u);
    EXPECT_EQ(card().cardShows.size(), 1u);

    // Once it ended, the key works again.
    h.translationEngine().holdLoads = false;
    h.translationEngine().reply = {"Hi"};
    commit();
    EXPECT_EQ(h.fieldText(), "Hi");
    EXPECT_EQ(h.log.count("translate_commit_done"), 2u);
}

TEST_F(ReplyCommit, CyclingWalksTheTargetsAndFlashesEach) {
    cycle();
    cycle();
    cycle();
    ASSERT_EQ(card().cardShows.size(), 3u);
    EXPECT_EQ(card().cardShows[0].header, "Cible : FR → EN");
    EXPECT_EQ(card().cardShows[1].header, "Cible : FR → ES");
    EXPECT_EQ(card().cardShows[2].header, "Cible : FR → DE");
    EXPECT_EQ(card().cardShows[2].body, "Super+Maj+→ changer · Super+Entrée traduire");
    EXPECT_EQ(card().cardAutoHide, 6.0);
    EXPECT_EQ(h.store->conversationTargets().selection("com.example.notes", "Brouillon"),
              TargetSelection::fixed(TranslationTarget::de));
    EXPECT_EQ(h.log.count("translate_target_cycled"), 3u);

    // On to Italian, then proofreading, then back to automatic.
    cycle();
    cycle();
    EXPECT_EQ(lastHeader(), "Relecture : FR (réécriture selon le ton de l'app)");
    cycle();
    EXPECT_EQ(lastHeader(), "Cible : AUTO (langue détectée)");
}

TEST_F(ReplyCommit, TheFlashNamesTheKeysInUse) {
    h.store->commitKey.set(CommitKey::optionReturn);
    h.store->targetCycleKey.set(TargetCycleKey::ctrlRight);
    cycle();
    EXPECT_EQ(lastHeader(), "Cible : FR → EN");
    EXPECT_EQ(card().cardShows.back().body, "Ctrl+→ changer · Alt+Entrée traduire");
    // No commit key: the card offers none.
    h.store->commitKey.set(CommitKey::disabled);
    cycle();
    EXPECT_EQ(card().cardShows.back().body, "Ctrl+→ changer");
}

TEST_F(ReplyCommit, ACycledTargetHoldsForTheApplicationForFiveMinutes) {
    cycle();
    cycle();  // Spanish, for the window "Brouillon"
    // Another window of the same application, whose conversation has no target of its own.
    const auto window = h.desktop.openWindow(h.desktop.workspace().frontmostApplication()->pid, "Autre");
    h.field = h.desktop.addField(window, {});
    h.desktop.focusField(h.field);
    h.desktop.type("Bonjour");
    h.translationEngine().reply = {"Hola"};
    commit();
    EXPECT_EQ(lastHeader(), "FR → ES · traduction…");

    h.clock.advance(301s);
    // The model's idle unload came due during those minutes: it ends before the next key, as it would
    // have in real time.
    h.settleReads();
    h.desktop.setFieldValue(h.field, "Bonjour");
    h.desktop.moveCaret(h.field, 7);
    h.translationEngine().reply = {"Hello"};
    commit();
    EXPECT_EQ(lastHeader(), "FR → EN · traduction…");
    EXPECT_EQ(h.fieldText(), "Hello");
}

// The card is told where the caret is, to keep off its line, and a rewrite's card holds the ghost
// down for as long as it shows; the ghost comes back once it went, or once the user dragged it away. A
// card that shows a cycled target leaves the ghost and its keys, for the next cycle.
TEST_F(ReplyCommit, ARewritesCardHoldsTheGhostDownUntilItGoes) {
    h.loadSuggestionModel();
    h.store->typoEnabled.set(false);
    h.desktop.type("Bonjour");
    h.passes();
    const std::optional<Rect> caret = h.fieldSnapshot().caretRect;
    ASSERT_TRUE(caret);
    h.translationEngine().reply = {"Hello"};
    commit();
    ASSERT_EQ(h.fieldText(), "Hello");
    ASSERT_EQ(card().cardShows.size(), 1u);
    EXPECT_EQ(card().cardShows[0].caretRect, caret);

    // The user writes on while the card shows; a ghost is ready for the text.
    const auto ghostFor = [&](const std::string& typed, const std::string& ghost) {
        h.desktop.type(typed);
        h.passes();
        app().predictor().suggestion.set(ghost);
        app().predictor().predictedForPrefix.set(h.fieldText());
        app().ghost().notePredictedFor(h.fieldText());
        h.passes(3);
    };
    ghostFor(" everyone", " and thanks");
    EXPECT_FALSE(h.surfaces.record.ghostVisible) << "the ghost over the card";
    EXPECT_FALSE(h.keys.active);

    h.surfaces.record.cardVisible = false;  // its auto-hide ran
    h.passes();
    EXPECT_EQ(h.surfaces.record.ghostText, " and thanks");
    EXPECT_TRUE(h.keys.active);

    // Dragged away by the user, the card stays, and so does the ghost.
    h.translationEngine().reply = {"Hello everyone"};
    commit();
    h.surfaces.record.cardPinned = true;
    ghostFor(",", " see you");
    EXPECT_EQ(h.surfaces.record.ghostText, " see you");

    cycle();
    EXPECT_EQ(card().cardShows.back().caretRect, h.fieldSnapshot().caretRect);
    h.passes();
    EXPECT_EQ(h.surfaces.record.ghostText, " see you");
    EXPECT_TRUE(h.keys.active);
}

TEST_F(ReplyCommit, ACardDraggedBeforeOpensAtItsOffset) {
    h.surfaces.record.cardMoved(std::string("com.example.notes"), Size{30, -12});
    cycle();
    EXPECT_EQ(card().cardShows.back().savedOffset, (Size{30, -12}));
    EXPECT_EQ(app().replyCommit().hudSavedOffset(std::nullopt), Size{});
    EXPECT_EQ(app().replyCommit().hudSavedOffset(std::string("com.example.other")), Size{});
}

}  // namespace
}  // namespace murmurelle::testing
