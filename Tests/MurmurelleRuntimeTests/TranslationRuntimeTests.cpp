/*
 * Checks how the translation runtime drives its engine: when it loads, swaps and unloads the
 * model, how it sets the token budget, how it waits for suggestions on the gate, and how it
 * reports each way an answer can end. The engine is scripted and the clock is fake, so work moves
 * only when a test runs or advances `main`. A usual test sets the engine's fields, commits a text
 * with `translate`, runs `main` until idle, then reads both the recorded commit and what the
 * engine was asked. The settings tests need no runtime, only an environment.
 */
#include "Murmurelle/Runtime/TranslationRuntime.h"

#include "RecordedCommit.h"
#include "ScriptedTranslationEngine.h"

#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/Processors.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePrompt/InstructChatPrompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace murmurelle {

using ::testing::ElementsAre;
using End = TranslationResult::End;
using namespace std::chrono_literals;

using Commit = testing::RecordedCommit;

class TranslationRuntimeTest : public ::testing::Test {
protected:
    // `main` keeps to `clock`, so `clock` has to stay declared before it: members are built in the
    // order of their declaration.
    TranslationRuntimeTest() : main(clock) {
        environment.set("HOME", "/home/ana");
        auto owned = std::make_unique<testing::ScriptedTranslationEngine>();
        // Kept to script the engine and read its records after the runtime has taken it over. It
        // dangles once `runtime` is reset.
        engine = owned.get();
        runtime = std::make_unique<TranslationRuntime>(main, std::move(owned), gate, environment);
    }

    std::shared_ptr<Commit> translate(std::string text, std::optional<int> maxTokens = std::nullopt,
                                      TranslationTarget target = TranslationTarget::en) {
        // The commit comes back before it is answered; its fields fill in as `main` runs.
        return testing::recordTranslation(*runtime, std::move(text), target, maxTokens);
    }

    std::string modelsFile(std::string_view name) const {
        return "/home/ana/.local/share/Murmurelle/Models/" + std::string(name);
    }

    FakeClock clock;
    ManualExecutor main;
    FakeEnvironment environment;
    GpuGate gate;
    testing::ScriptedTranslationEngine* engine = nullptr;
    std::unique_ptr<TranslationRuntime> runtime;
};

TEST_F(TranslationRuntimeTest, LoadsTheModelOnTheFirstCommitAndKeepsIt) {
    // Building the runtime loads nothing; the first commit does.
    EXPECT_TRUE(engine->loads.empty());
    EXPECT_FALSE(runtime->ready());

    const auto first = translate("Bonjour, comment allez-vous ?");
    main.runUntilIdle();
    ASSERT_TRUE(first->answered);
    ASSERT_EQ(engine->loads.size(), 1u);
    EXPECT_EQ(engine->loads[0].path, modelsFile("qwen2.5-1.5b-instruct-q4_k_m.gguf"));
    EXPECT_EQ(engine->loads[0].contextTokens, 2048u);
    EXPECT_EQ(engine->loads[0].threads, TranslationRuntime::threadCount(availableProcessors()));
    EXPECT_TRUE(runtime->ready());
    EXPECT_EQ(runtime->loadedModel(), InstructModel::qwen1_5b);

    const auto second = translate("Merci beaucoup.");
    bool ensured = false;
    // With the model already there, this must answer true without asking the engine for a load, as
    // the count below shows.
    runtime->ensureLoaded([&](bool loaded) { ensured = loaded; });
    main.runUntilIdle();
    EXPECT_TRUE(second->answered);
    EXPECT_TRUE(ensured);
    EXPECT_EQ(engine->loads.size(), 1u);
    EXPECT_EQ(engine->unloads, 0);
}

TEST_F(TranslationRuntimeTest, StreamsThePiecesOfAFinishedAnswer) {
    engine->reply = {"Good", " morning", ",", " Ana", "."};
    const auto commit = translate("Bonjour Ana.");
    main.runUntilIdle();

    EXPECT_THAT(commit->pieces, ElementsAre("Good", " morning", ",", " Ana", "."));
    ASSERT_TRUE(commit->result);
    EXPECT_EQ(commit->result->end, End::finished);
    EXPECT_TRUE(commit->result->isComplete());
    EXPECT_EQ(commit->result->tokens, 5);
    EXPECT_EQ(commit->result->metrics, engine->metrics);

    ASSERT_EQ(engine->generations.size(), 1u);
    const auto& generation = engine->generations[0];
    EXPECT_EQ(generation.prompt,
              InstructChatPrompt::translation("Bonjour Ana.", TranslationTarget::en, {}, InstructModel::qwen1_5b));
    EXPECT_EQ(generation.sampling, TranslationRuntime::sampling());
    // A temperature of zero means greedy decoding: the same prompt gives the same answer.
    EXPECT_EQ(generation.sampling.temperature, 0.0f);
    EXPECT_EQ(generation.sampling.repeatPenalty, 1.1f);
    EXPECT_EQ(generation.sampling.repeatLastN, 64);
    EXPECT_FALSE(generation.sampling.healPrefix);
}

TEST_F(TranslationRuntimeTest, ARewriteCutByTheBudgetIsReportedAsNotDone) {
    struct Case {
        const char* name;
        std::vector<std::string> reply;
        int budget;
        End end;
        int tokens;
    };
    // The runtime asks the engine for one token more than the budget, to tell a full answer from a
    // cut one. With a budget of 3 it asks for 4: a reply of four pieces shows a fourth, which is
    // held back and reported as tokenLimit, while a reply of three ends by itself and is finished.
    const std::vector<Case> cases = {
        {"more to say than the budget", {"a", "b", "c", "d", "e"}, 3, End::tokenLimit, 3},
        {"one piece more than the budget", {"a", "b", "c", "d"}, 3, End::tokenLimit, 3},
        {"ends exactly on the budget", {"a", "b", "c"}, 3, End::finished, 3},
        {"ends before the budget", {"a"}, 3, End::finished, 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        engine->reply = testCase.reply;
        LogCapture log;
        const auto commit = translate("Un message.", testCase.budget);
        main.runUntilIdle();
        ASSERT_TRUE(commit->result);
        EXPECT_EQ(commit->result->end, testCase.end);
        EXPECT_EQ(commit->result->tokens, testCase.tokens);
        EXPECT_EQ(static_cast<int>(commit->pieces.size()), testCase.tokens);
        EXPECT_EQ(log.count("translate_token_limit"), testCase.end == End::tokenLimit ? 1u : 0u);
        if (testCase.end == End::tokenLimit) {
            // The log gives the caller's budget, 3, and not the 4 asked of the engine.
            EXPECT_EQ(log.lastCount("translate_token_limit"), testCase.budget);
        }
    }
}

// An empty or failed rewrite once came back as finished, and a commit could replace the reply with nothing.
TEST_F(TranslationRuntimeTest, OnlyAnAnswerWithTextIsComplete) {
    struct Case {
        const char* name;
        std::vector<std::string> reply;
        std::optional<GenerationOutcome::End> engineEnd;
        End end;
    };
    // In the first case the engine ends normally but without a single piece: the end is finished,
    // yet the result is not complete. In the other two the scripted end comes before any piece, so
    // "a" is not handed over.
    const std::vector<Case> cases = {
        {"the model closes at once", {}, std::nullopt, End::finished},
        {"the engine fails", {"a"}, GenerationOutcome::End::failed, End::failed},
        {"the engine is cancelled", {"a"}, GenerationOutcome::End::cancelled, End::cancelled},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        engine->reply = testCase.reply;
        // Assigned in every round, so a case without an end of its own also clears the one before
        // it.
        engine->end = testCase.engineEnd;
        const auto commit = translate("Un message.");
        main.runUntilIdle();
        ASSERT_TRUE(commit->result);
        EXPECT_EQ(commit->result->end, testCase.end);
        EXPECT_FALSE(commit->result->isComplete());
    }
}

TEST_F(TranslationRuntimeTest, ACallerThatStopsEndsTheGeneration) {
    engine->reply = {"a", "b", "c"};
    auto commit = std::make_shared<Commit>();
    runtime->reformulate(
        "un mesage a corrigé", Tone::formal, {}, std::nullopt,
        [commit](std::string_view piece) {
            commit->pieces.emplace_back(piece);
            // "b" is recorded first and then refused, as two pieces are no longer fewer than two.
            // It therefore shows among the pieces, and "c" does not come.
            return commit->pieces.size() < 2;
        },
        [commit](std::optional<TranslationResult> result) { commit->result = result; });
    main.runUntilIdle();

    ASSERT_TRUE(commit->result);
    EXPECT_EQ(commit->result->end, End::stoppedByCaller);
    EXPECT_FALSE(commit->result->isComplete());
    EXPECT_THAT(commit->pieces, ElementsAre("a", "b"));
    EXPECT_EQ(engine->generations.at(0).prompt,
              InstructChatPrompt::reformulation("un mesage a corrigé", Tone::formal, {}, InstructModel::qwen1_5b));
}

TEST_F(TranslationRuntimeTest, AReplyThatDoesNotFitWithItsInstructionsIsRefusedBeforeGenerating) {
    // 160 new tokens for a short reply, one more asked to see the end, and the engine's reserve of 4.
    const std::size_t largestThatFits = 2048 - 161 - 4;
    for (const std::size_t promptTokens : {largestThatFits, largestThatFits + 1}) {
        SCOPED_TRACE(promptTokens);
        // Emptied so that the count below is that of this round alone.
        engine->generations.clear();
        engine->promptTokens = promptTokens;
        LogCapture log;
        const auto commit = translate("Bonjour.");
        main.runUntilIdle();
        ASSERT_TRUE(commit->result);
        const bool fits = promptTokens == largestThatFits;
        EXPECT_EQ(commit->result->end, fits ? End::finished : End::tooLong);
        EXPECT_EQ(engine->generations.size(), fits ? 1u : 0u);
        EXPECT_EQ(log.count("translate_prompt_too_long"), fits ? 0u : 1u);
    }
    // What is counted is the whole prompt with its instructions, not the reply alone.
    EXPECT_EQ(engine->counted.back(),
              InstructChatPrompt::translation("Bonjour.", TranslationTarget::en, {}, InstructModel::qwen1_5b));
}

TEST_F(TranslationRuntimeTest, TheBudgetFollowsTheReplyLengthInCharacters) {
    struct Case {
        std::string text;
        int budget;
    };
    // "é" written as e and a combining accent: two code points, three bytes, one character.
    const std::string accented = "e\u0301";
    std::string thousand;
    // A thousand characters, but 2000 code points and 3000 bytes: counting either of those would
    // not give the budget for 1000.
    for (int i = 0; i < 1000; ++i) thousand += accented;
    // Lengths of 280, 1000 and 1800 give 160, 448 and 768, which fits 0.4 token a character plus
    // 48. For 279 that would be 159.6, and the budget is still 160.
    const std::vector<Case> cases = {
        {std::string(279, 'a'), 160},
        {std::string(280, 'a'), 160},
        {thousand, 448},
        {std::string(1800, 'a'), 768},
    };
    for (const auto& testCase : cases) {
        engine->generations.clear();
        translate(testCase.text);
        main.runUntilIdle();
        ASSERT_EQ(engine->generations.size(), 1u);
        EXPECT_EQ(engine->generations[0].maxTokens, testCase.budget + 1) << testCase.budget;
    }
    engine->generations.clear();
    // A budget given by the caller replaces the one derived from the length: 12, plus the one
    // extra token, is 13.
    translate("Court.", 12);
    main.runUntilIdle();
    EXPECT_EQ(engine->generations.at(0).maxTokens, 13);
}

TEST_F(TranslationRuntimeTest, WaitsForRunningSuggestionsIn30MillisecondPollsAtMost14) {
    gate.ghostBegan();
    const auto commit = translate("Bonjour.");
    main.runUntilIdle();
    // The busy gate does not delay the load, only the generation. The clock has not moved yet, so
    // no poll is due.
    ASSERT_EQ(engine->loads.size(), 1u);
    // Thirteen polls take 390 ms and must all keep waiting; the fourteenth comes at 420 ms.
    for (int poll = 1; poll <= 13; ++poll) {
        main.advance(30ms);
        ASSERT_TRUE(engine->generations.empty()) << "generation began after poll " << poll;
    }
    main.advance(30ms);
    EXPECT_EQ(engine->generations.size(), 1u) << "the 14th poll gives up waiting, the suggestion still running";
    EXPECT_TRUE(commit->answered);
    // The first suggestion was still running when the wait gave up. It has to end here, or the
    // gate would stay busy through the second half.
    gate.ghostEnded();

    gate.ghostBegan();
    const auto next = translate("Merci.");
    main.runUntilIdle();
    main.advance(60ms);
    gate.ghostEnded();
    // Two polls found the gate busy. Its release starts nothing by itself: the commit goes on at
    // its next poll, so the count is still that of the first half.
    EXPECT_EQ(engine->generations.size(), 1u);
    main.advance(30ms);
    EXPECT_EQ(engine->generations.size(), 2u) << "the first poll that finds no suggestion lets it through";
    EXPECT_TRUE(next->answered);
}

TEST_F(TranslationRuntimeTest, AModelThatCannotLoadMakesEveryCommitUnavailable) {
    environment.set("MURMURELLE_IT_GGUF", "/nowhere/model.gguf");
    // Only this path fails, so a runtime that ignored the environment and loaded another file
    // would not pass.
    engine->loadSucceeds = [](const std::string& path) { return path != "/nowhere/model.gguf"; };
    // The gate stays busy and the clock is not advanced, so a commit that waited for it would
    // remain unanswered.
    gate.ghostBegan();
    LogCapture log;

    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto commit = translate("Bonjour.");
        main.runUntilIdle();
        ASSERT_TRUE(commit->answered) << "no wait on the gate for a model that is not there";
        EXPECT_FALSE(commit->result);
    }
    EXPECT_EQ(engine->loads.size(), 2u) << "each commit tries again";
    EXPECT_TRUE(engine->generations.empty());
    // A failed load ends the commit before its prompt is even counted.
    EXPECT_TRUE(engine->counted.empty());
    EXPECT_EQ(log.count("translate_model_load_failed"), 2u);
    EXPECT_FALSE(runtime->ready());
}

TEST_F(TranslationRuntimeTest, ChangingTheModelUnloadsTheOtherAtOnce) {
    translate("Bonjour.");
    main.runUntilIdle();
    ASSERT_TRUE(runtime->ready());

    // Choosing the model already in use is no change and must not cost a reload.
    runtime->setModel(InstructModel::qwen1_5b);
    main.runUntilIdle();
    EXPECT_EQ(engine->unloads, 0);
    EXPECT_TRUE(runtime->ready());

    runtime->setModel(InstructModel::gemma1b);
    main.runUntilIdle();
    EXPECT_EQ(engine->unloads, 1);
    EXPECT_FALSE(runtime->ready());
    EXPECT_EQ(engine->loads.size(), 1u) << "the new model waits for the next commit";

    translate("Bonjour.");
    main.runUntilIdle();
    ASSERT_EQ(engine->loads.size(), 2u);
    EXPECT_EQ(engine->loads[1].path, modelsFile("gemma-3-1b-it-Q4_K_M.gguf"));
    EXPECT_EQ(runtime->loadedModel(), InstructModel::gemma1b);
    EXPECT_EQ(engine->generations.back().prompt,
              InstructChatPrompt::translation("Bonjour.", TranslationTarget::en, {}, InstructModel::gemma1b));
}

TEST_F(TranslationRuntimeTest, AModelChosenDuringALoadIsSwappedInByTheNextCommit) {
    // Held so that the change of model falls while the first one is loading.
    engine->holdLoads = true;
    const auto commit = translate("Bonjour.");
    main.runUntilIdle();
    runtime->setModel(InstructModel::gemma1b);
    // Set before the release so that the next commit's load is not held; the one already waiting
    // finishes either way.
    engine->holdLoads = false;
    engine->releaseLoads();
    main.runUntilIdle();

    EXPECT_TRUE(runtime->ready());
    // The load under way is not dropped: its commit is answered by the model it began with, and
    // the choice waits for the next one.
    EXPECT_EQ(runtime->loadedModel(), InstructModel::qwen1_5b);
    EXPECT_EQ(engine->generations.back().prompt,
              InstructChatPrompt::translation("Bonjour.", TranslationTarget::en, {}, InstructModel::qwen1_5b))
        << "the prompt speaks the chat format of the model that is loaded";

    translate("Merci.");
    main.runUntilIdle();
    // The next commit first unloads the old model, once, and then loads the chosen one.
    EXPECT_EQ(engine->unloads, 1);
    EXPECT_EQ(engine->loads.back().path, modelsFile("gemma-3-1b-it-Q4_K_M.gguf"));
    EXPECT_EQ(runtime->loadedModel(), InstructModel::gemma1b);
}

TEST_F(TranslationRuntimeTest, UnloadFreesTheEngineLoadedOrNot) {
    bool done = false;
    // Nothing is loaded yet, but the call still reaches the engine and its callback still runs.
    runtime->unload([&] { done = true; });
    main.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(engine->unloads, 1);
    EXPECT_FALSE(runtime->ready());

    translate("Bonjour.");
    main.runUntilIdle();
    runtime->unload();
    main.runUntilIdle();
    EXPECT_FALSE(runtime->ready());
    EXPECT_FALSE(engine->loadedPath);
}

// The idle unload and a commit key on the same turn: the commit must load the model again rather than
// generate on the one the engine is letting go.
TEST_F(TranslationRuntimeTest, ACommitWhileTheModelIsBeingUnloadedLoadsItAgain) {
    translate("Bonjour.");
    main.runUntilIdle();
    ASSERT_TRUE(runtime->ready());

    bool unloaded = false;
    runtime->unload([&] { unloaded = true; });
    // False from the call itself, before the engine's answer has run on `main`. This is what makes
    // the commit below ask for a load.
    EXPECT_FALSE(runtime->ready());
    const auto commit = translate("Merci.");
    main.runUntilIdle();
    EXPECT_TRUE(unloaded);
    ASSERT_TRUE(commit->answered);
    ASSERT_TRUE(commit->result);
    EXPECT_TRUE(commit->result->isComplete());
    EXPECT_EQ(engine->loads.size(), 2u);
    EXPECT_TRUE(runtime->ready()) << "the unload's late answer does not undo the load asked after it";
}

TEST_F(TranslationRuntimeTest, RepliesThatArriveAfterTheRuntimeWentAreDropped) {
    translate("Bonjour.");
    // `main` has not run since the commit, so whatever it posted is still queued, and the engine
    // goes away with the runtime. Running the queue must not touch either of them.
    runtime.reset();
    EXPECT_NO_FATAL_FAILURE(main.runUntilIdle());
}

TEST(TranslationRuntimeSettingsTest, DefaultModelFromTheEnvironment) {
    struct Case {
        std::optional<std::string> value;
        InstructModel model;
    };
    // The name must match exactly: "gemma" and "Gemma1b" fall back to the default, as an unset
    // variable does.
    const Case cases[] = {{std::nullopt, InstructModel::qwen1_5b},
                          {"qwen1_5b", InstructModel::qwen1_5b},
                          {"gemma", InstructModel::qwen1_5b},
                          {"Gemma1b", InstructModel::qwen1_5b},
                          {"gemma1b", InstructModel::gemma1b}};
    for (const auto& c : cases) {
        FakeEnvironment environment;
        if (c.value) environment.set("MURMURELLE_IT_MODEL", *c.value);
        EXPECT_EQ(TranslationRuntime::defaultModel(environment), c.model) << c.value.value_or("(unset)");
    }
}

TEST(TranslationRuntimeSettingsTest, InstructPathFromTheEnvironmentOrTheModelsFolder) {
    struct Case {
        std::optional<std::string> value;
        std::string path;
    };
    // An empty value counts as unset. Only a leading "~/" is replaced by HOME: "~other/it.gguf"
    // names another user's folder and stays as written.
    const Case cases[] = {
        {std::nullopt, "/home/ana/.local/share/Murmurelle/Models/gemma-3-1b-it-Q4_K_M.gguf"},
        {"", "/home/ana/.local/share/Murmurelle/Models/gemma-3-1b-it-Q4_K_M.gguf"},
        {"~/modeles/it.gguf", "/home/ana/modeles/it.gguf"},
        {"/opt/models/it.gguf", "/opt/models/it.gguf"},
        {"~other/it.gguf", "~other/it.gguf"},
    };
    for (const auto& c : cases) {
        FakeEnvironment environment;
        environment.set("HOME", "/home/ana");
        if (c.value) environment.set("MURMURELLE_IT_GGUF", *c.value);
        EXPECT_EQ(TranslationRuntime::resolveInstructPath(InstructModel::gemma1b, environment), c.path)
            << c.value.value_or("(unset)");
    }
}

TEST(TranslationRuntimeSettingsTest, HalfTheProcessorsAtLeastOne) {
    // Half, rounded down, so 3 gives 1; for 0 and 1 the half would be 0 and is raised to 1.
    const std::pair<unsigned, std::int32_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {8, 4}, {10, 5}};
    for (const auto& [processors, threads] : cases)
        EXPECT_EQ(TranslationRuntime::threadCount(processors), threads) << processors;
}

}  // namespace murmurelle

namespace murmurelle {

// As for the suggestion model: a file that failed to load, or whose load never came back (llama.cpp took
// the process down), is not tried again at each commit or launch, until the file changes.
TEST_F(TranslationRuntimeTest, AModelFileThatFailedToLoadIsTriedAgainOnlyOnceItChanged) {
    namespace fs = std::filesystem;
    // A real folder under the process's own HOME, as this test needs a file on disk that can
    // change; the fixture's HOME is only a made-up path.
    const fs::path folder =
        fs::path(*Environment::process().get("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path model = folder / "instruct.gguf";
    const fs::path refusals = folder / "refused-models.json";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load is asked.
    std::ofstream(model) << "GGUF damaged";
    environment.set("MURMURELLE_IT_GGUF", model.string());
    runtime->rememberLoadRefusalsIn(refusals);
    engine->loadSucceeds = [](const std::string&) { return false; };
    engine->holdLoads = true;

    const auto first = translate("Bonjour.");
    main.runUntilIdle();
    // The refusal is written before the load starts, so it would remain if the process died in it.
    // A new object reads the file again, as the next launch would.
    EXPECT_TRUE(ModelLoadRefusals(refusals).isRefused(model)) << "refused while its load is under way";
    engine->releaseLoads();
    main.runUntilIdle();
    ASSERT_TRUE(first->answered);
    EXPECT_FALSE(first->result);

    // Loads are still held here: had this commit asked for one, it would not be answered below.
    const auto second = translate("Bonjour.");
    main.runUntilIdle();
    ASSERT_TRUE(second->answered);
    EXPECT_FALSE(second->result);
    EXPECT_EQ(engine->loads.size(), 1u) << "the refused file, unchanged, is not loaded again";

    // Appending takes the file from 12 to 22 bytes, so it differs in size as well as in time of
    // writing.
    std::ofstream(model, std::ios::app) << ", repaired";
    engine->loadSucceeds = [](const std::string&) { return true; };
    engine->holdLoads = false;
    const auto third = translate("Bonjour.");
    main.runUntilIdle();
    EXPECT_EQ(engine->loads.size(), 2u);
    ASSERT_TRUE(third->result);
    // A load that succeeds clears the refusal written when it began.
    EXPECT_FALSE(ModelLoadRefusals(refusals).isRefused(model));

    // Quitting during a load says nothing against the file.
    runtime->unload();
    // The repaired model has to go first, or the commit below would find it loaded and start no
    // load.
    main.runUntilIdle();
    engine->holdLoads = true;
    translate("Bonjour.");
    main.runUntilIdle();
    ASSERT_TRUE(ModelLoadRefusals(refusals).isRefused(model));
    // Destroying the runtime takes back the refusal of the load still held, which sets an ordinary
    // exit apart from a crash.
    runtime.reset();
    EXPECT_FALSE(ModelLoadRefusals(refusals).isRefused(model));
    fs::remove_all(folder);
}

}  // namespace murmurelle
