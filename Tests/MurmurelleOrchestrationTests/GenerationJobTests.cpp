/*
 * Runs the predictor's generation jobs through the whole application with a scripted engine, and
 * checks what each job publishes, caches and logs. Tokens from the engine accumulate and go
 * through a replacement judge, whose verdict either shows the text or withdraws it. The fixture
 * launches the harness, installs that judge and records the suggestion values it is notified of.
 * Environment switches choose the path a job takes, so a test sets them before it asks for a
 * prediction. The shutdown test leaves the fixture aside and uses an engine that never finishes.
 */
#include "AppHarness.h"

#include "Murmurelle/Orchestration/DebugTraces.h"
#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <iterator>

namespace murmurelle::testing {
namespace {

// The stream hands on what the engine said; a "~" token takes back what was shown.
ChunkFilter::Result scriptedJudge(std::string_view accumulated, std::string_view, bool, std::int64_t,
                                  std::string_view) {
    // Only the end of the text counts: "jour à tous~" resets, but a further token after the "~"
    // would make the judge emit again.
    if (accumulated.ends_with("~")) return {ChunkVerdict::reset(), std::nullopt, false, false};
    std::string text;
    // Each "~" is dropped, not only a last one, so "a~b" is emitted as "ab" and the marker never
    // reaches the ghost.
    for (char c : accumulated)
        if (c != '~') text += c;
    return {ChunkVerdict::emit(std::move(text)), std::nullopt, false, false};
}

// Matches on the start of the name, so that a test can accept a family of events whose endings
// differ with the outcome.
bool loggedEventStartingWith(const LogCapture& log, std::string_view prefix) {
    for (const auto& entry : log.entries())
        if (entry.event.starts_with(prefix)) return true;
    return false;
}

class GenerationJob : public ::testing::Test {
protected:
    GenerationJob() {
        // The job alone: no pass runs on a suggestion change (and virtual time never moves here), so
        // nothing stands the ghost down behind the prediction a test makes.
        h.environment.set("MURMURELLE_INSTANT_PAINT_OFF", "");
        // The switch above is set before the launch, and the lines below come after it because
        // they reach the predictor through the launched application.
        h.launch();
        h.loadSuggestionModel();
        predictor().runtime().useChunkJudge(&scriptedJudge);
        // Records the changes in order, including values that are replaced at once. Tests that
        // compare the whole list can therefore prove that a text was never shown, even briefly.
        watch = predictor().suggestion.observe([this](const std::string& s) { shown.push_back(s); });
    }
    PredictorViewModel& predictor() { return h.app->predictor(); }
    void plainPathOnly() { h.environment.set("MURMURELLE_LONGGHOST_OFF", ""); }
    // Empties the main queue after the request, so a scripted stream has been delivered by the
    // time the caller looks at the result.
    void predict(const std::string& prefix) {
        predictor().predict(prefix, "", "", std::nullopt);
        h.main.runUntilIdle();
    }

    // The order of these members matters: they are destroyed in reverse, so the subscription goes
    // before the vector its callback writes to, and before the harness that holds the observed
    // predictor.
    AppHarness h;
    std::vector<std::string> shown;
    Subscription watch;
};

TEST_F(GenerationJob, PlainStreamIsShownTimedAndCached) {
    plainPathOnly();
    // The first two metrics reappear below as 42 ms to the first token and 30 tokens a second. The
    // tokens carry no space before "!", so the one in the expected text must have been added on
    // the way.
    h.engine->script({"je", " serai", " là!"}, LlamaMetrics{42, 30.0, std::nullopt});
    predict("Demain matin, ");
    EXPECT_EQ(predictor().suggestion.get(), "je serai là !");  // the typography pass
    EXPECT_EQ(predictor().suggestionSource.get(), SuggestionSource::llm);
    EXPECT_EQ(predictor().predictedForPrefix.get(), "Demain matin, ");
    EXPECT_EQ(predictor().ttftMillis.get(), 42);
    EXPECT_EQ(predictor().tokensPerSecond.get(), 30.0);
    EXPECT_EQ(h.log.lastCount("predict_ttft"), 42);
    EXPECT_EQ(h.log.lastCount("llm_done_stored"), 3);  // 13 characters
    EXPECT_EQ(predictor().cache().lookup("Demain matin, "), "je serai là !");
    const auto task = predictor().planner().currentTask();
    ASSERT_TRUE(task);  // a fail, not a crash, if something cancelled the job
    EXPECT_TRUE(task->isFinished());
}

TEST_F(GenerationJob, LateChunkAfterANewerRequestIsIgnored) {
    plainPathOnly();
    // Whole words, so that neither prefix counts as typed inside a word.
    h.spellChecker.addWords("fr", {"Demain", "matin", "nous"});
    ScriptedSuggestionEngine::Run first{{" je", " serai", " là"}, {}, {}, {}};
    // Called from within the first generation, so the second request arrives while the first is
    // still streaming. Index 1 is the earliest point at which a token has already been sent.
    first.beforeToken = [&](std::size_t index) {
        // " je" is on its way to the main thread when the user types on.
        if (index == 1) predictor().predict("Demain matin, nous", "", "", std::nullopt);
    };
    // Scripts are used in the order they are queued: this one serves "Demain matin, " and the next
    // one the request made from inside it.
    h.engine->script(std::move(first));
    h.engine->script({" irons", " voir"});
    predict("Demain matin, ");

    // The list is compared whole: if " je" had been published even for a moment before being
    // replaced, it would stand first here.
    EXPECT_EQ(shown, (std::vector<std::string>{" irons", " irons voir"}));
    EXPECT_EQ(predictor().predictedForPrefix.get(), "Demain matin, nous");
    // Both requests reached the engine, so the first was dropped while running and not merely
    // skipped before it began.
    EXPECT_EQ(h.engine->calls.size(), 2u);
    EXPECT_FALSE(predictor().cache().lookup("Demain matin, "));  // the cancelled one stores nothing
    EXPECT_EQ(predictor().generationJobsUnderWay(), 0u);         // both let go once their last step ran
}

TEST_F(GenerationJob, WithdrawnChunkBringsTheInstantGhostBackUntouched) {
    h.environment.set("MURMURELLE_WORDCOMPLETER", "1");
    // "bon" + "jour" is a word the checker knows: the model may go on inside the word.
    h.spellChecker.addWords("fr", {"Je", "dis", "bonjour"});
    h.spellChecker.setCompletions("fr", "bon", {"bonjour"});
    // The model's text grows to "jour à tous", then the "~" withdraws it. What must come back is
    // "jour", the rest of "bonjour" after "bon".
    h.engine->script({"jour à", " tous", "~"});
    predict("Je dis bon");
    // At least one more change must follow the instant ghost. Otherwise the checks on the final
    // value would also pass if the model's text had never been shown.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.front(), "jour");  // the instant ghost first
    EXPECT_EQ(predictor().suggestion.get(), "jour");
    EXPECT_EQ(predictor().suggestionSource.get(), SuggestionSource::wordComplete);
    EXPECT_GE(h.log.count("ghost_dropped_repeat"), 1u);
}

TEST_F(GenerationJob, StubsAreSkipped) {
    plainPathOnly();
    h.environment.set("MURMURELLE_MIDWORD_ESCALATION_OFF", "");
    h.spellChecker.addWords("fr", {"Je", "vous", "remercie"});
    struct Case {
        const char* tail;
        std::vector<std::string> tokens;
        const char* expected;
    };
    for (const auto& c : std::vector<Case>{
             {"Je vous remercie", {"s"}, ""},                     // one letter inside a word
             {"Je vous remercie", {" d"}, ""},                    // a space and one letter
             {"Je vous remercie ", {"d"}, ""},                    // one letter after a space
             {"Je vous remercie", {" d", "e tout"}, " de tout"},  // once it grows, shown
         }) {
        SCOPED_TRACE(c.tail);
        // Three of the rows share the tail "Je vous remercie". Without a clean start, a later one
        // could be answered from the cache and never read its script.
        predictor().cancel();
        predictor().clearPredictCache();
        h.engine->script(c.tokens);
        predict(c.tail);
        EXPECT_EQ(predictor().suggestion.get(), c.expected);
    }
}

TEST_F(GenerationJob, SkippedStubsAndWaitingRepeatsAreTracedWithTheTail) {
    plainPathOnly();
    h.environment.set("MURMURELLE_MIDWORD_ESCALATION_OFF", "");
    h.spellChecker.addWords("fr", {"Je", "vous", "remercie"});
    h.environment.set("MURMURELLE_PREDICT_LOG", "1");
    // Tracing is set for the process and not for this harness, hence the guard below, which puts
    // it back on every way out of the test body. As a local it is destroyed before the fixture,
    // while the harness's environment and clock still exist.
    PredictDebug::use(h.environment, h.clock, h.folder.path());
    struct TracingOff {
        ~TracingOff() { PredictDebug::use(Environment::process(), Clock::system()); }
    } tracingOff;

    h.engine->script({" d"});
    predict("Je vous remercie");
    predictor().cancel();
    predictor().clearPredictCache();
    // The answer repeats the word just typed, so it is held back and traced as a waiting repeat
    // instead of being shown.
    h.engine->script({"remercie"});
    predict("Je vous remercie ");

    std::ifstream in(h.folder.path() / ("murmurelle-" + std::to_string(::geteuid())) / PassTraces::predictLogName);
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The closing quote and line break are part of the match: the tail must end the line, with its
    // blanks kept exactly as typed.
    EXPECT_NE(trace.find(" chunk_stub_skip text=\" d\" userTail=\"Je vous remercie\"\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" ghost_repeat_wait raw=\"remercie\" userTail=\"Je vous remercie \"\n"), std::string::npos)
        << trace;
}

TEST_F(GenerationJob, NothingEmittedClearsAnOlderGhostAndRemembersTheEmptyAnswer) {
    plainPathOnly();
    // Puts an older ghost in place by hand, for another prefix, so that there is something for the
    // empty answer to clear.
    predictor().suggestion.set(" vieux");
    predictor().predictedForPrefix.set("Avant");
    h.engine->script(std::vector<std::string>{}, LlamaMetrics{});
    predict("Rien à dire ici ");

    EXPECT_EQ(predictor().suggestion.get(), "");
    EXPECT_EQ(predictor().predictedForPrefix.get(), "");
    // The length of the ghost that was removed: " vieux" is a space and five letters.
    EXPECT_EQ(h.log.lastCount("ghost_cleared_stale"), 6);
    EXPECT_EQ(h.log.lastCount("llm_done_stored"), 0);
    // An empty string is a stored answer and differs from no entry at all, which other tests check
    // with EXPECT_FALSE on the lookup.
    EXPECT_EQ(predictor().cache().lookup("Rien à dire ici "), "");

    const int jobs = predictor().generationJobsStarted();
    predict("Rien à dire ici ");  // ends at the cache
    EXPECT_EQ(predictor().generationJobsStarted(), jobs);
    EXPECT_EQ(h.log.lastCount("cache_hit"), 0);
}

TEST_F(GenerationJob, PathFollowsTheSwitches) {
    h.midWordPolicy.fastDecision = [](std::string_view) { return SuggestionPolicy::MidWordFastDecision::fastReject(); };
    struct Case {
        const char* longGhostOff;  // nullptr: unset
        const char* tail;
        const char* event;
    };
    for (const auto& c : std::vector<Case>{
             {nullptr, "Je suis ", "ghost_midword_longghost_"},
             {"", "Je su", "ghost_midword_escalation_hidden"},
             {"", "Je suis ", "llm_done_stored"},
         }) {
        SCOPED_TRACE(std::string(c.tail) + (c.longGhostOff ? " LONGGHOST_OFF" : ""));
        // Once set, the switch stays set for the rows that follow, so the row that needs it unset
        // has to come first.
        if (c.longGhostOff) h.environment.set("MURMURELLE_LONGGHOST_OFF", c.longGhostOff);
        predictor().clearPredictCache();
        // Events of an earlier row must not satisfy the check of this one.
        h.log.clear();
        predict(c.tail);
        EXPECT_TRUE(loggedEventStartingWith(h.log, c.event));
    }
}

TEST_F(GenerationJob, LongContinuationIsShownCachedAndStreamedWhenAskedTo) {
    h.environment.set("MURMURELLE_GHOST_STREAM", "");
    h.environment.set("MW_STREAM_MIN", "1");
    h.engine->script({"content", " de", " te", " voir"});
    predict("Je suis ");
    EXPECT_EQ(predictor().suggestionSource.get(), SuggestionSource::llm);
    EXPECT_FALSE(predictor().suggestion.get().empty());
    EXPECT_GE(shown.size(), 2u);  // partials before the final answer
    // The cache must hold the final answer, not one of the partial texts streamed before it.
    EXPECT_EQ(predictor().cache().lookup("Je suis "), predictor().suggestion.get());
    EXPECT_EQ(h.log.lastCount("ghost_midword_longghost_shown"),
              static_cast<std::int64_t>(text::graphemeCount(predictor().suggestion.get())));
}

TEST_F(GenerationJob, DeclinedEscalationFallsBackToTheDictionary) {
    h.environment.set("MURMURELLE_LONGGHOST_OFF", "");
    h.midWordPolicy.fastDecision = [](std::string_view) { return SuggestionPolicy::MidWordFastDecision::fastReject(); };
    // The policy judges partial words on the harness's checker, which knows neither "pren" nor "prendr".
    h.spellChecker.setCompletions("fr", "pren", {"prendre"});
    h.spellChecker.setCompletions("fr", "prendr", {"prendre"});
    predict("Je vais pren");
    // The completion less what is typed: "prendre" without "pren" leaves "dre", whose three
    // letters are the count logged below. For "prendr" only "e" would be left.
    EXPECT_EQ(predictor().suggestion.get(), "dre");
    EXPECT_EQ(predictor().suggestionSource.get(), SuggestionSource::wordComplete);
    EXPECT_EQ(h.log.lastCount("ghost_midword_l0_fallback"), 3);
    EXPECT_FALSE(predictor().cache().lookup("Je vais pren"));  // the escalation caches nothing

    predict("Je vais prendr");  // a single letter short: not worth showing
    EXPECT_TRUE(h.log.contains("ghost_midword_escalation_hidden"));
}

TEST_F(GenerationJob, PersonalExamplesOnlyWithAStrength) {
    h.environment.set("MURMURELLE_LONGGHOST_OFF", "");
    std::vector<TypingHistoryEntry> entries;
    for (const char* text : {"Je vous remercie pour votre retour rapide", "Je vous remercie pour votre aide",
                             "Je vous remercie pour votre patience", "Je vous remercie pour votre message",
                             "Je vous remercie pour votre accueil"})
        entries.push_back(TypingHistoryEntry{{}, "", text, "com.example.notes", false, EntrySource::prose});
    predictor().setHistorySnapshot(entries);

    // The five matching entries are already in place, yet at the strength the harness starts with,
    // neither examples nor an n-gram snapshot may enter the request.
    predict("Je vous remercie pour ");
    ASSERT_TRUE(predictor().lastGenerationRequest());
    EXPECT_EQ(predictor().lastGenerationRequest()->examplesBlock, "");
    EXPECT_FALSE(predictor().lastGenerationRequest()->ngramSnapshot);
    EXPECT_FALSE(h.log.contains("ghost_examples_injected"));

    predictor().setPersonalizationStrength(1);
    predictor().clearPredictCache();
    predict("Je vous remercie pour votre ");
    // Five entries fit the text, but only three are injected.
    EXPECT_EQ(h.log.lastCount("ghost_examples_injected"), 3);
    EXPECT_NE(predictor().lastGenerationRequest()->examplesBlock, "");
    EXPECT_TRUE(predictor().lastGenerationRequest()->ngramSnapshot);
    // The examples travel in their own block; the text to continue stays exactly what was typed.
    EXPECT_EQ(predictor().lastGenerationRequest()->llmTail, "Je vous remercie pour votre ");
}

// An engine whose generations run until they are stopped, as a slow one's do: it keeps their tokens.
class UnendingEngine final : public SuggestionEngine {
public:
    void load(std::string, std::uint32_t, std::optional<std::int32_t>, Executor& caller,
              UniqueFunction<void(bool)> done) override {
        // Answers through the caller's queue and not from inside the call, so the result arrives
        // only when that queue runs.
        caller.post([done = std::move(done)]() mutable { done(true); });
    }
    void unload(Executor& caller, UniqueFunction<void()> done) override { caller.post(std::move(done)); }
    void setCorpus(std::vector<std::string>, Executor& caller, UniqueFunction<void()> done) override {
        caller.post(std::move(done));
    }
    // Never calls back: it keeps the cancel token for the test to look at, and holds the
    // completion so that it is neither run nor destroyed while the generation counts as under way.
    void generate(PromptText, int, LlamaSampling, CancelToken cancel, LlamaTokenCallback, Executor&,
                  UniqueFunction<void(GenerationOutcome)> done) override {
        running.push_back(std::move(cancel));
        held.push_back(std::move(done));
    }
    void tokenize(std::string, Executor& caller, UniqueFunction<void(std::vector<LlamaToken>)> done) override {
        caller.post([done = std::move(done)]() mutable { done({}); });
    }

    std::vector<CancelToken> running;
    std::vector<UniqueFunction<void(GenerationOutcome)>> held;
};

TEST(GenerationJobShutdown, TheGenerationUnderWayIsStoppedWhenTheProgramCloses) {
    AppHarness h;
    // The test keeps its own share of the engine, so the engine and its stored tokens can still be
    // read after the application is gone.
    auto engine = std::make_shared<UnendingEngine>();
    h.suggestionEngine = engine;
    h.environment.set("MURMURELLE_INSTANT_PAINT_OFF", "");
    h.environment.set("MURMURELLE_LONGGHOST_OFF", "");
    h.launch();
    h.loadSuggestionModel();
    h.app->predictor().predict("Demain matin, ", "", "", std::nullopt);
    h.main.runUntilIdle();
    // Stops the test here if nothing was started, because the lines below index the first element.
    ASSERT_EQ(engine->running.size(), 1u);
    EXPECT_FALSE(engine->running[0].isCancelled());
    EXPECT_EQ(h.app->predictor().generationJobsUnderWay(), 1u);

    // The engine closes after the program's objects and waits for what it runs: it must be told to stop.
    h.app.reset();
    EXPECT_TRUE(engine->running[0].isCancelled());
}

}  // namespace
}  // namespace murmurelle::testing
