/*
 * Drives the predictor through predict() and checks which route answers the text before the caret:
 * a word completion, a stored completion, the rest of something just deleted, or a new model
 * generation. The route shows in the published suggestion, its source and the prefix it was made
 * for, while the count of started jobs tells whether the model was asked. Each fixture test gets
 * its own harness, and those that need the cache or the model call ready() first. The last test
 * calls the predictor's static text rules without launching an application.
 */
#include "AppHarness.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

namespace murmurelle::testing {
namespace {

// The predictor inside the whole application, with the scripted engine loaded when a test needs the
// model routes.
class PredictorRoutes : public ::testing::Test {
protected:
    PredictorRoutes() {
        // Set ahead of launch(), so that the variable is already in place while the application is
        // being built.
        h.environment.set("MURMURELLE_WORDCOMPLETER", "1");
        h.launch();
    }
    PredictorViewModel& predictor() { return h.app->predictor(); }
    // An ASSERT that fails in here leaves only this helper: the failure is recorded, but the
    // calling test goes on.
    void ready() {
        h.loadSuggestionModel();
        ASSERT_TRUE(predictor().isModelReady());
    }

    AppHarness h;
};

TEST_F(PredictorRoutes, InstantWordCompletionIsPublishedForTheWholePrefix) {
    h.spellChecker.setCompletions("fr", "bon", {"bonjour"});
    predictor().predict("Je dis bon", "", "", std::nullopt);
    // Only the part still to be typed is published: "bonjour" less the typed "bon" leaves "jour".
    EXPECT_EQ(predictor().suggestion.get(), "jour");
    EXPECT_EQ(predictor().suggestionSource.get(), SuggestionSource::wordComplete);
    EXPECT_EQ(predictor().predictedForPrefix.get(), "Je dis bon");
    EXPECT_EQ(predictor().generationJobsStarted(), 0);  // no model loaded
}

TEST_F(PredictorRoutes, ShownWordCompletionStaysUnlessTheNewOneExtendsIt) {
    h.spellChecker.setCompletions("fr", "bon", {"bonjour"});
    h.spellChecker.setCompletions("fr", "ami", {"amitié"});
    h.spellChecker.setCompletions("fr", "tou", {"toujours"});
    predictor().predict("bon", "", "", std::nullopt);
    ASSERT_EQ(predictor().suggestion.get(), "jour");

    predictor().predict("ami", "", "", std::nullopt);  // "tié" does not extend "jour": kept
    EXPECT_EQ(predictor().suggestion.get(), "jour");
    // The prefix moves on to the new text even though the older ghost was kept.
    EXPECT_EQ(predictor().predictedForPrefix.get(), "ami");
    EXPECT_EQ(h.log.lastCount("ghost_keep_stable"), 4);

    predictor().predict("tou", "", "", std::nullopt);  // "jours" extends "jour": replaced
    EXPECT_EQ(predictor().suggestion.get(), "jours");
    EXPECT_EQ(predictor().predictedForPrefix.get(), "tou");
}

TEST_F(PredictorRoutes, TailKeepsTheLast2048CharactersButThePrefixStaysWhole) {
    ready();
    // 952 + 1 + 2047 characters make 3000, so the last 2048 are the space and the whole run of
    // "a".
    const std::string prefix = std::string(952, 'x') + " " + std::string(2047, 'a');
    ASSERT_EQ(text::graphemeCount(prefix), 3000u);
    h.spellChecker.addWords("fr", {std::string(2047, 'a')});  // a whole word, so that a new one may follow
    // Stored under the 2048-character tail alone. A lookup by the whole prefix would miss it, so
    // the cache hit below shows that the tail is the key.
    predictor().cache().store(std::string(text::graphemeSuffix(prefix, 2048)), " et voilà");
    predictor().predict(prefix, "", "", std::nullopt);
    EXPECT_EQ(predictor().predictedForPrefix.get(), prefix);
    EXPECT_EQ(predictor().suggestionSource.get(), SuggestionSource::cache);
}

TEST_F(PredictorRoutes, ModelGateNeedsMoreThanTwoCharactersAndAReadyModel) {
    predictor().predict("Bonjour à tous, je", "", "", std::nullopt);
    EXPECT_EQ(predictor().generationJobsStarted(), 0);  // not loaded: no cache, no job
    ready();
    // Four characters, but only "ab" is left once the space and the tab are trimmed, which is not
    // more than two.
    predictor().predict(" \tab", "", "", std::nullopt);
    EXPECT_EQ(predictor().generationJobsStarted(), 0);
    // Line breaks are not trimmed away like the space and tab above: three of them pass the gate
    // and start the first job.
    predictor().predict("\n\n\n", "", "", std::nullopt);
    EXPECT_EQ(predictor().generationJobsStarted(), 1);
}

TEST_F(PredictorRoutes, ExactCacheHitIsShownAndStopsTheRunningGeneration) {
    ready();
    predictor().predict("Merci pour ton message", "", "", std::nullopt);
    ASSERT_EQ(predictor().generationJobsStarted(), 1);
    // Task and stamp are taken now, because the next prediction replaces what the planner calls
    // current.
    const auto running = predictor().planner().currentTask();
    const auto stamp = predictor().planner().currentGeneration();

    // Stored only after the first prediction. The earlier text is the start of this key, so with
    // the entry already there the route for deleted text could have answered and no generation
    // would be running.
    predictor().cache().store("Merci pour ton message, je", " te réponds vite!");
    h.spellChecker.addWords("fr", {"je"});  // a whole word, so that a new one may follow
    predictor().predict("Merci pour ton message, je", "", "", std::nullopt);
    EXPECT_EQ(predictor().suggestionSource.get(), SuggestionSource::cache);
    EXPECT_EQ(predictor().suggestion.get(), " te réponds vite !");  // the typography pass
    EXPECT_TRUE(h.log.contains("cache_hit"));
    EXPECT_GE(*h.log.lastCount("cache_hit"), 55);
    EXPECT_TRUE(running->isCancelled());
    // The stamp moves on as well as the task being cancelled, so a late result of that generation
    // can be told from a current one.
    EXPECT_GT(predictor().planner().currentGeneration(), stamp);
    EXPECT_EQ(predictor().generationJobsStarted(), 1);
}

TEST_F(PredictorRoutes, EmptyCachedCompletionEndsThePredictionWithoutPublishing) {
    ready();
    // Put there by hand, so that publishing anything, even an empty string, would show as a
    // change.
    predictor().suggestion.set(" déjà là");
    // An empty completion is still an entry. It is logged as a hit with count 0 and ends the
    // prediction, where a miss with the model ready would have started a job.
    predictor().cache().store("Je reviens vers toi", "");
    predictor().predict("Je reviens vers toi", "", "", std::nullopt);
    EXPECT_EQ(predictor().suggestion.get(), " déjà là");
    EXPECT_EQ(h.log.lastCount("cache_hit"), 0);
    EXPECT_EQ(predictor().generationJobsStarted(), 0);
}

TEST_F(PredictorRoutes, DeletingBackOffersWhatWasDeletedWithItsCompletion) {
    ready();
    predictor().cache().store("Je dis bonjour", " à tous");
    // The text is the start of a stored key. The missing "ur" is put before the stored " à tous",
    // which gives "ur à tous".
    predictor().predict("Je dis bonjo", "", "", std::nullopt);
    EXPECT_EQ(predictor().suggestionSource.get(), SuggestionSource::undoCache);
    EXPECT_EQ(predictor().suggestion.get(), "ur à tous");
    EXPECT_TRUE(h.log.contains("cache_undo_hit"));
    EXPECT_EQ(predictor().generationJobsStarted(), 0);
}

TEST_F(PredictorRoutes, ModelRouteHandsThePromptPiecesToANewGeneration) {
    ready();
    AXSnapshot snapshot;
    snapshot.bundleID = "com.example.notes";
    snapshot.role = "AXTextArea";
    // A blank placeholder adds no line to the field context, while the help text and the text
    // after the caret lose their outer blanks before being quoted.
    snapshot.placeholder = "  ";
    snapshot.help = " Votre réponse ";
    snapshot.textAfterCaret = "  Cordialement ";
    predictor().predict("Bonjour à tous, je", "  Sujet : réunion ", " ", snapshot);

    ASSERT_EQ(predictor().generationJobsStarted(), 1);
    const auto& job = *predictor().lastGenerationJob();
    EXPECT_EQ(job.userTail, "Bonjour à tous, je");
    EXPECT_EQ(job.prefix, "Bonjour à tous, je");
    // Blank instructions leave the style heading in place with nothing under it. The context is
    // trimmed, yet the job's own customInstructions field keeps the single space it was given.
    EXPECT_EQ(job.systemMessage, job.baseSystem + "\n\nStyle and persona:\n\n\nContext:\nSujet : réunion");
    EXPECT_EQ(job.basePreamble, "\n\nSujet : réunion\n\n");
    EXPECT_EQ(job.fieldContext, "Champ : zone de texte.\nAide : « Votre réponse ».");
    EXPECT_EQ(job.afterCursor, "Suite du texte (à ne pas répéter) : « Cordialement ».");
    EXPECT_EQ(job.customInstructions, " ");
    EXPECT_TRUE(predictor().planner().isCurrent(job.token));
    EXPECT_FALSE(job.instructionModel);
    // Nothing was running before this first generation, so there was nothing to detach. The line
    // appears once the second one starts.
    EXPECT_FALSE(h.log.contains("kv_cache_invalidate_on_cancel"));

    // A second generation detaches the first.
    predictor().predict("Bonjour à tous, je vous", "", "", std::nullopt);
    EXPECT_EQ(h.log.count("kv_cache_invalidate_on_cancel"), 1u);
    EXPECT_TRUE(predictor().lastGenerationJob()->detached->isCancelled());
}

TEST_F(PredictorRoutes, InstructionModelIsToldByItsIdentifierInAnyCase) {
    ready();
    // "IT" and "InStRuCt" are recognised whatever their case, and "pt" is not. The text stays the
    // same, so only the identifier can change the answer.
    for (const auto& [id, instruct] : std::vector<std::pair<std::string, bool>>{
             {"org/gemma-3-1B-IT-q4", true}, {"org/Mistral-InStRuCt", true}, {"org/gemma-3-1b-pt", false}}) {
        predictor().setModelId(id);
        predictor().predict("Je vous écris pour", "", "", std::nullopt);
        EXPECT_EQ(predictor().lastGenerationJob()->instructionModel, instruct) << id;
    }
}

TEST_F(PredictorRoutes, CancelEmptiesThePublishedTripleAndMakesTheJobStale) {
    ready();
    predictor().predict("Je vous écris pour", "", "", std::nullopt);
    // Copied before cancel(), to be held against the planner's current generation afterwards.
    const auto token = predictor().lastGenerationJob()->token;
    // Gives cancel() a shown ghost to clear, without waiting for the model to produce one.
    predictor().suggestion.set(" vous dire");
    predictor().cancel();
    EXPECT_EQ(predictor().suggestion.get(), "");
    EXPECT_EQ(predictor().predictedForPrefix.get(), "");
    EXPECT_EQ(predictor().suggestionSource.get(), SuggestionSource::none);
    EXPECT_FALSE(predictor().planner().isCurrent(token));
}

TEST(PredictorStubs, WordStubTests) {
    struct Case {
        const char* tail;
        const char* ghost;
        bool nextWordStub;
        bool midWordStub;
    };
    // A lone letter glued to a word is a mid-word stub; a lone letter or mere blanks where a new
    // word starts is a next-word stub. An empty tail counts as the start of a word. "our" after
    // "bonj" and " à tous" are long enough to be neither.
    for (const auto& c : std::vector<Case>{
             {"bonjour", "s", false, true},
             {"bonjour", " a", true, false},
             {"bonjour", " à tous", false, false},
             {"bonjour ", "a", true, false},
             {"bonjour ", "  ", true, false},
             {"", "x", true, false},
             {"bonj", "our", false, false},
         }) {
        EXPECT_EQ(PredictorViewModel::isNextWordStub(c.tail, c.ghost), c.nextWordStub) << c.tail << "|" << c.ghost;
        EXPECT_EQ(PredictorViewModel::isMidWordStub(c.tail, c.ghost), c.midWordStub) << c.tail << "|" << c.ghost;
    }
    // A ghost is stale only when the flag is false, the second text is empty and the third is not.
    // Each of the next three lines changes one of these conditions and gets the opposite answer.
    EXPECT_TRUE(PredictorViewModel::shouldClearStaleGhost(false, "", "x"));
    EXPECT_FALSE(PredictorViewModel::shouldClearStaleGhost(true, "", "x"));
    EXPECT_FALSE(PredictorViewModel::shouldClearStaleGhost(false, "a", "x"));
    EXPECT_FALSE(PredictorViewModel::shouldClearStaleGhost(false, "", ""));
}

}  // namespace
}  // namespace murmurelle::testing
