#include "Murmurelle/Runtime/ModelRuntime.h"
#include "MurmurelleBase/WordRuns.h"

#include "RuntimeTestBed.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using testing::ScriptedSuggestionEngine;
using Result = ModelRuntime::MidWordEscalationResult;
using Fast = SuggestionPolicy::MidWordFastDecision;

class ModelRuntimeMidWordTest : public ::testing::Test, protected testing::RuntimeTestBed {
protected:
    void SetUp() override {
        runtime_.loadModel();
        main_.runUntilIdle();
        ASSERT_TRUE(runtime_.canGenerate());
    }

    std::optional<Result> escalate(PredictRequest request, CancelToken cancel = {}) {
        std::optional<std::optional<Result>> got;
        runtime_.midWordEscalate(std::move(request), std::move(cancel), [&](std::optional<Result> r) { got = r; });
        main_.runUntilIdle();
        EXPECT_TRUE(got);
        EXPECT_FALSE(gate_.ghostActive());
        return got ? *got : std::nullopt;
    }
    std::optional<Result> longGhost(PredictRequest request, ModelRuntime::PartialHandler onPartial = nullptr) {
        std::optional<std::optional<Result>> got;
        runtime_.midWordLongGhost(std::move(request), std::move(onPartial), {},
                                  [&](std::optional<Result> r) { got = r; });
        main_.runUntilIdle();
        EXPECT_TRUE(got);
        EXPECT_FALSE(gate_.ghostActive());
        return got ? *got : std::nullopt;
    }
    std::optional<std::string> extend(PredictRequest request, std::int64_t words) {
        std::optional<std::optional<std::string>> got;
        runtime_.extendGhost(std::move(request), words, {}, [&](std::optional<std::string> r) { got = r; });
        main_.runUntilIdle();
        EXPECT_TRUE(got);
        EXPECT_FALSE(gate_.ghostActive());
        return got ? *got : std::nullopt;
    }

    ModelRuntime runtime_{"companion", "gemma-3-1b-q5", main_, policy_, recognizer_, engine_, gate_, environment_};
};

TEST_F(ModelRuntimeMidWordTest, FastVerdictsAndTheLineThatHoldsUp) {
    policy_.fastDecision = [](std::string_view) { return Fast::fastReject(); };
    engine_->script({"our", " à", " tous"}, LlamaMetrics{std::nullopt, std::nullopt, 0.42});
    EXPECT_EQ(escalate(request("Bonj")), (Result{false, "Bonjour", "fast-reject"}));
    EXPECT_EQ(policy_.lastFirstTokenProb, 0.42);
    const auto& greedy = engine_->calls.back();
    EXPECT_EQ(greedy.maxTokens, 12);
    EXPECT_FLOAT_EQ(greedy.sampling.minFirstTokenProb, 1e-4f);
    EXPECT_EQ(greedy.sampling.healPrefix, "Bonj");
    EXPECT_EQ(greedy.sampling.temperature, 0);

    // Accepted: the rest of the greedy line comes with the word when it is not an echo.
    policy_.fastDecision = [](std::string_view word) { return Fast::fastAccept(std::string(word)); };
    engine_->script({"our", " à", " tous"});
    EXPECT_EQ(escalate(request("Bonj")), (Result{true, "our à tous", "fast-accept"}));
    engine_->script({"our", " Bonj"});
    EXPECT_EQ(escalate(request("Bonj")), (Result{true, "our", "fast-accept"}));  // an echo of the tail: the word alone

    // A confirmed word no longer than the typed part, with a line that fails: not shown.
    policy_.fastDecision = [](std::string_view) { return Fast::fastAccept("Bon"); };
    engine_->script({"\n"});
    EXPECT_EQ(escalate(request("Bonj")), (Result{false, "Bon", "fast-accept"}));
}

TEST_F(ModelRuntimeMidWordTest, SampledBranchesStopOnceEnoughAgree) {
    environment_.set("MW_ESC_K", "3");
    environment_.set("MW_AGREE", "0.6");  // need = ceil(0.6 × 4) = 3
    engine_->script({"our", " à"});
    engine_->script({"OUR"});
    engine_->script({"our"});
    const auto result = escalate(request("Bonj", 2));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->reason, "branch agree=0.67 (2br)");
    EXPECT_EQ(policy_.lastLeads, (std::vector<std::string>{"Bonjour", "BonjOUR", "Bonjour"}));
    ASSERT_EQ(engine_->calls.size(), 3u);       // the third branch never ran
    EXPECT_EQ(engine_->calls[0].maxTokens, 4);  // the greedy pass gets at least 4, each branch at most 3
    for (std::size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& branch = engine_->calls[i];
        EXPECT_EQ(branch.maxTokens, 2);
        EXPECT_EQ(branch.sampling.seed, i);
        EXPECT_FLOAT_EQ(branch.sampling.temperature, 0.7f);
        EXPECT_FLOAT_EQ(branch.sampling.topP, 0.9f);
        EXPECT_EQ(branch.sampling.minFirstTokenProb, 0);
    }

    for (const char* k : {"0", "-2"}) {
        SCOPED_TRACE(k);
        environment_.set("MW_ESC_K", k);
        engine_->script({"our"});
        EXPECT_EQ(escalate(request("Bonj")), (Result{false, "Bonjour", "uncertain (k=0)"}));
    }
}

TEST_F(ModelRuntimeMidWordTest, CancelledOrNotReadyGivesNothing) {
    CancelToken cancel;
    ScriptedSuggestionEngine::Run run{{"our", " à"}, {}, {}, {}};
    run.beforeToken = [cancel](std::size_t index) {
        if (index == 1) cancel.cancel();
    };
    engine_->script(std::move(run));
    EXPECT_FALSE(escalate(request("Bonj"), cancel));
    EXPECT_EQ(engine_->calls.size(), 1u);

    runtime_.unloadGhost();
    main_.runUntilIdle();
    EXPECT_FALSE(escalate(request("Bonj")));
    EXPECT_FALSE(longGhost(request("Bonj")));
    EXPECT_FALSE(extend(request("Bonjour "), 2));
    EXPECT_EQ(engine_->calls.size(), 1u);
}

// The policy and the caller's state may have gone with the runtime: nothing may reach them.
TEST_F(ModelRuntimeMidWordTest, EscalationOutlivedByItsRuntimeCallsNothing) {
    auto owner = std::make_unique<ModelRuntime>("companion", "gemma-3-1b-q5", main_, policy_, recognizer_, engine_,
                                                gate_, environment_);
    owner->loadModel();
    main_.runUntilIdle();
    ASSERT_TRUE(owner->canGenerate());
    int policyCalls = 0;
    policy_.fastDecision = [&](std::string_view) {
        ++policyCalls;
        return Fast::fastReject();
    };
    engine_->script({"our", " à"});
    bool called = false;
    owner->midWordEscalate(request("Bonj"), {}, [&](std::optional<Result>) { called = true; });
    owner.reset();
    main_.runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_EQ(policyCalls, 0);
    EXPECT_FALSE(gate_.ghostActive()) << "the shared gate is let go";
}

TEST_F(ModelRuntimeMidWordTest, LongContinuationJoinsTheTypedText) {
    policy_.completeWords = {"Merci"};
    const struct {
        const char* tail;
        const char* raw;
        const char* expected;
    } kCases[] = {
        {"Je suis ", " content de te voir", "content de te voir"},  // after a space: never a space
        {"Oui,", "je viens", " je viens"},                          // after punctuation: always one
        {"Merci", " pour tout", " pour tout"},                      // a whole word, the line starts blank
        {"Merci", "beaucoup", "beaucoup"},                          // a whole word, the line starts with a letter
        {"Je vous embr", "asse fort", "asse fort"},                 // inside a word
        {"Je vous embr", " embrasse fort", "asse fort"},            // the whole word again after a space
        {"Je vous embr", " et toi", " et toi"},                     // a new word: left as it is
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tail);
        const std::string partial = std::string(wordRuns::trailingPartialWord(c.tail));
        const bool boundary = partial.empty() || policy_.defaultPartialWordIsComplete(c.tail);
        EXPECT_EQ(ModelRuntime::leadingCleanLongGhost(c.raw, boundary, partial, c.tail, policy_), c.expected);
    }
}

TEST_F(ModelRuntimeMidWordTest, LongContinuationLimitsStreamingAndVerdicts) {
    const struct {
        std::optional<std::string> value;
        int expected;
    } kTokenLimits[] = {{"+12", 12}, {"0", 1}, {"-5", 1}, {"abc", 9}, {"", 9}, {std::nullopt, 9}};
    for (const auto& c : kTokenLimits) {
        SCOPED_TRACE(c.value.value_or("unset"));
        if (c.value)
            environment_.set("MW_LG_MAXTOKENS", *c.value);
        else
            environment_.unset("MW_LG_MAXTOKENS");
        engine_->script({"asse"});
        longGhost(request("Je vous embr", 9));
        EXPECT_EQ(engine_->calls.back().maxTokens, c.expected);
    }
    environment_.unset("MW_LG_MAXTOKENS");

    // Partials from the second token on; the result cut at the first stop and to the word limit.
    environment_.set("MW_STREAM_MIN", "2");
    std::vector<std::string> partials;
    engine_->script({"asse", " fort", " et", " à", " bientôt", ". Puis"});
    EXPECT_EQ(longGhost(request("Je vous embr", 12, 3), [&](const std::string& p) { partials.push_back(p); }),
              (Result{true, "asse fort et", "longghost"}));
    // The partials go through the final text's filters, each changed text once: no partial shows more
    // than the word limit or goes past the stop.
    EXPECT_EQ(partials, (std::vector<std::string>{"asse fort", "asse fort et"}));
    EXPECT_EQ(engine_->calls.back().sampling.healPrefix, "embr");

    engine_->script({"\n", "\n"});
    EXPECT_EQ(longGhost(request("Je vous embr")), (Result{false, "", "longghost-emptygen"}));
    partials.clear();
    engine_->script({" Je", " embr"});
    EXPECT_EQ(longGhost(request("Je vous embr "), [&](const std::string& p) { partials.push_back(p); }),
              (Result{false, "", "longghost-echo"}));
    EXPECT_EQ(partials, std::vector<std::string>{}) << "an echo is not shown while it streams either";
    engine_->script({"."});  // passes every check, then the stop leaves only a full stop: kept
    EXPECT_EQ(longGhost(request("Bonj")), (Result{true, ".", "longghost"}));
    engine_->script({" ", "\t"});
    EXPECT_EQ(longGhost(request("Bonjour, ")), (Result{false, "", "longghost-emptygen"}));

    recognizer_.answerEverything(LanguageGuess{"en", 0.9});
    recognizer_.answer("Je suis", LanguageGuess{"fr", 0.9});
    engine_->script({"very", " happy"});
    EXPECT_EQ(longGhost(request("Je suis ")), (Result{true, "very happy", "longghost"}));
    environment_.set("MW_LG_LANGGUARD", "");  // set, even empty: the guard is on
    engine_->script({"very", " happy"});
    EXPECT_EQ(longGhost(request("Je suis "), [&](const std::string& p) { partials.push_back(p); }),
              (Result{false, "", "longghost-lang"}));
    EXPECT_EQ(partials, std::vector<std::string>{});
}

TEST_F(ModelRuntimeMidWordTest, ExtensionRefillsAfterAPartialAccept) {
    engine_->script({"demain", ".", " Et"});
    EXPECT_EQ(extend(request("On se voit "), 3), " demain.");
    EXPECT_EQ(engine_->calls.back().maxTokens, 12);  // min(4 × 3 + 2, 12)
    EXPECT_FALSE(engine_->calls.back().sampling.healPrefix);

    engine_->script({" à", " la", " maison", " ce", " soir"});
    EXPECT_EQ(extend(request("On se voit ", 40), 2), " à la");
    EXPECT_EQ(engine_->calls.back().maxTokens, 10);
    engine_->script({" un", " deux"});
    EXPECT_EQ(extend(request("On se voit ", 40), 0), " un");  // fewer than one word counts as one

    engine_->script({"\n"});
    EXPECT_FALSE(extend(request("On se voit "), 2));
    engine_->script({" On", " se", " voit"});
    EXPECT_FALSE(extend(request("On se voit "), 3));  // an echo of the tail
}

TEST_F(ModelRuntimeMidWordTest, ExpectedLanguageIsAlwaysACode) {
    PredictRequest r = request("Je voulais te dire que");
    recognizer_.answerEverything(LanguageGuess{"fr", 0.9});
    EXPECT_EQ(ModelRuntime::expectedLanguage(r, recognizer_), "fr");
    r.detectedLanguage = "French";  // the request's English name becomes the code the guards compare
    EXPECT_EQ(ModelRuntime::expectedLanguage(r, recognizer_), "fr");
    recognizer_.answerEverything(LanguageGuess{"zh-Hant", 0.9});
    r.detectedLanguage = "Chinese";
    EXPECT_EQ(ModelRuntime::expectedLanguage(r, recognizer_), "zh-Hant");  // the tail's script is kept
    recognizer_.answerEverything(std::nullopt);
    r.detectedLanguage = "German";
    EXPECT_EQ(ModelRuntime::expectedLanguage(r, recognizer_), "de");
    r.detectedLanguage.reset();
    EXPECT_FALSE(ModelRuntime::expectedLanguage(r, recognizer_));
    recognizer_.answerEverything(LanguageGuess{"fr", 0.4});
    EXPECT_FALSE(ModelRuntime::expectedLanguage(r, recognizer_));
    recognizer_.answerEverything(LanguageGuess{"fr", 0.9});
    EXPECT_FALSE(ModelRuntime::expectedLanguage(request(" Oui "), recognizer_));  // under 4 characters
}

}  // namespace
}  // namespace murmurelle
