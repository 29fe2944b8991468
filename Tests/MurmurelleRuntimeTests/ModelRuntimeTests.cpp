/*
 * Exercises ModelRuntime through model file lookup, loading, remembered load failures, swapping,
 * streaming and unloading. A fixture gives each test its own home folder, environment and cache,
 * next to the scripted engine, the GPU gate and the manual main executor of the test bed. A
 * typical test makes a runtime, calls loadModel, pumps main_ until the reply is in, then streams
 * and pumps again, because results arrive only while main_ is being run. Tests on the scripted
 * engine pump with runUntilIdle, while those on LlamaSuggestionEngine wait for a condition with
 * runUntil. Tests of remembered failures must name the refusals file before loadModel.
 */
#include "Murmurelle/Runtime/ModelRuntime.h"

#include "Fixtures/TinyModel.h"
#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Runtime/GenerationPlanner.h"
#include "Murmurelle/Runtime/LlamaSuggestionEngine.h"
#include "Murmurelle/Runtime/ModelRuntimeText.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleLog/LogCapture.h"
#include "RuntimeTestBed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedSuggestionEngine;

// MURMURELLE_FIXTURES must be set for the test process, since the lookup is dereferenced directly.
fs::path tinyModelPath() {
    return fs::path(*Environment::process().get("MURMURELLE_FIXTURES")) / "tiny-llama.gguf";
}

// Four bytes are enough for path lookup and the scripted engine, which never need a real model.
// The temporary stream is closed at the end of its statement, so the content is on disk when this
// returns.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "gguf";
}

class ModelRuntimeTest : public ::testing::Test, protected testing::RuntimeTestBed {
protected:
    void SetUp() override {
        // The base folder comes from the real process environment, and the test's name is added so
        // that no two tests of this fixture share a folder. environment_ is pointed at the result
        // just below.
        home_ = fs::path(*Environment::process().get("HOME")) /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A run that was killed never reached TearDown. A refusals file or model it left behind
        // would change what this run finds.
        fs::remove_all(home_);
        environment_.set("HOME", home_.string());
        // Data folders can be derived from either variable, so both are redirected; otherwise a
        // model installed on the machine could be picked up by the lookup.
        environment_.set("XDG_DATA_HOME", (home_ / "data").string());
    }
    void TearDown() override { fs::remove_all(home_); }

    // Runtimes made in one test share the fixture's gate, environment and executor, and engine_
    // when it is the one passed. What engine_ recorded therefore adds up across simulated
    // launches, as the refusal tests need.
    std::unique_ptr<ModelRuntime> makeRuntime(std::shared_ptr<SuggestionEngine> engine,
                                              std::string ggufID = GGUFModelOption::defaultID()) {
        return std::make_unique<ModelRuntime>(std::string(ModelRuntime::defaultCompanionModelId), std::move(ggufID),
                                              main_, policy_, recognizer_, std::move(engine), gate_, environment_);
    }
    // Loads through a scripted engine and pumps until the load has settled.
    std::unique_ptr<ModelRuntime> readyRuntime() {
        // No model file exists at this point. The lookup falls through to its last resort, which
        // is returned unchecked, and the scripted engine accepts it.
        auto runtime = makeRuntime(engine_);
        bool loaded = false;
        runtime->loadModel([&] { loaded = true; });
        main_.runUntilIdle();
        // An EXPECT is used because gtest's ASSERT macros return without a value and so cannot
        // stand in a function that returns a pointer.
        EXPECT_TRUE(loaded && runtime->canGenerate());
        return runtime;
    }

    struct Stream {
        std::vector<std::string> chunks;
        // The outer optional tells whether the stream has ended, the inner one whether it ended
        // with metrics. Empty means still running; set but holding nothing means it ended without
        // any, as after a cancel or when no model is ready.
        std::optional<std::optional<StreamMetrics>> result;
    };
    // Both callbacks keep a reference to stream, so it must outlive the pumping that delivers to
    // it. Declaring it in the test body before this call is enough.
    void start(ModelRuntime& runtime, PredictRequest request, Stream& stream, CancelToken cancel = {}) {
        runtime.generate(
            std::move(request), cache_, std::move(cancel),
            [this, &stream](const std::string& text) {
                EXPECT_TRUE(main_.isCurrent());
                stream.chunks.push_back(text);
            },
            [&stream](std::optional<StreamMetrics> metrics) { stream.result = metrics; });
    }

    fs::path home_;
    CompletionCache cache_;
};

// Walks the lookup from its last choice up to its first by adding one better candidate at a time,
// so each expectation also shows that the new candidate beats those already on disk.
TEST_F(ModelRuntimeTest, PathLookupGoesFromOverrideToChosenToDefaultToLastResort) {
    auto runtime = makeRuntime(engine_, "gemma-3-4b-q4");
    const fs::path models = Folders(environment_).modelsFolder();
    const fs::path sibling = fs::path(GGUFModelOption::siblingModelsFolder(environment_));

    // Nothing on disk: the last resort, unchecked.
    EXPECT_EQ(runtime->resolveGGUFPath(), (sibling / "gemma-3-1b.i1-Q5_K_M.gguf").string());
    touch(sibling / "gemma-3-1b.i1-Q5_K_M.gguf");
    // The default model's file now exists in both folders, and the models folder wins over the
    // sibling one.
    touch(models / "gemma-3-1b.i1-Q5_K_M.gguf");
    EXPECT_EQ(runtime->resolveGGUFPath(), (models / "gemma-3-1b.i1-Q5_K_M.gguf").string());  // the default row
    // The chosen model exists only in the sibling folder, yet it beats the default model in the
    // models folder: which model it is counts before which folder it lies in.
    touch(sibling / "gemma-3-4b.i1-Q4_K_M.gguf");
    EXPECT_EQ(runtime->resolveGGUFPath(), (sibling / "gemma-3-4b.i1-Q4_K_M.gguf").string());  // the chosen row
    touch(home_ / "elsewhere.gguf");
    // The override is set after the runtime was made and must still take effect, so the
    // environment has to be read at lookup time and not kept from construction.
    environment_.set("MURMURELLE_GGUF", (home_ / "elsewhere.gguf").string());
    EXPECT_EQ(runtime->resolveGGUFPath(), (home_ / "elsewhere.gguf").string());
}

// A file that failed to load is not tried again at the next launch, until it changes.
TEST_F(ModelRuntimeTest, AModelThatFailedToLoadIsTriedAgainOnlyOnceItsFileChanged) {
    const fs::path model = home_ / "damaged.gguf";
    const fs::path refusals = home_ / "refused-models.json";
    touch(model);
    environment_.set("MURMURELLE_GGUF", model.string());
    // Each call stands for one start of the application: a new runtime, with only the refusals
    // file, the model file and the engine's record carried over. The completion must run even when
    // the file is refused without a load, which is why settled is checked on each launch.
    auto launch = [&] {
        auto runtime = makeRuntime(engine_);
        runtime->rememberLoadRefusalsIn(refusals);
        bool settled = false;
        runtime->loadModel([&] { settled = true; });
        main_.runUntilIdle();
        EXPECT_TRUE(settled);
        return runtime->canGenerate();
    };
    engine_->loadSucceeds = false;
    EXPECT_FALSE(launch());
    EXPECT_FALSE(launch());
    EXPECT_EQ(engine_->loadedPaths.size(), 1u) << "the refused file, unchanged, is not loaded again";

    // Appending takes the file from 4 to 13 bytes, so it differs in size and not only in its
    // modification time, which may be too coarse to show two writes in quick succession.
    std::ofstream(model, std::ios::app) << " repaired";
    engine_->loadSucceeds = true;
    EXPECT_TRUE(launch());
    // One load from the first launch and one after the repair; the second launch added none.
    EXPECT_EQ(engine_->loadedPaths.size(), 2u);
}

// A file that takes the whole process down inside llama.cpp never reaches the load's reply: it must be
// refused already when the next launch reads the refusals, or it would be tried, and crash, at each one.
TEST_F(ModelRuntimeTest, AFileIsRefusedFromBeforeItsLoadUntilTheLoadSucceeds) {
    const fs::path model = home_ / "model.gguf";
    const fs::path refusals = home_ / "refused-models.json";
    touch(model);
    environment_.set("MURMURELLE_GGUF", model.string());
    // Made before the refusals file exists, and expected to give different answers as the test
    // goes on, so isRefused must look at the file's present content at each call.
    const ModelLoadRefusals readBack(refusals);

    auto runtime = makeRuntime(engine_);
    runtime->rememberLoadRefusalsIn(refusals);
    runtime->loadModel();
    // Checked before main_ is pumped: the mark has to be on disk by the time loadModel returns,
    // since a crash during the load would leave no later moment to write it.
    ASSERT_TRUE(readBack.isRefused(model)) << "the load is under way and its reply not in";
    const fs::path leftByACrash = home_ / "refusals-at-the-crash.json";
    // This snapshot is what a process that died in the middle of the load would leave behind. It
    // is taken now because the successful load below clears the mark.
    fs::copy_file(refusals, leftByACrash);
    main_.runUntilIdle();
    EXPECT_TRUE(runtime->canGenerate());
    EXPECT_FALSE(readBack.isRefused(model)) << "a load that succeeded clears the mark";

    // Quitting while a load runs says nothing against the file.
    auto quitting = makeRuntime(engine_);
    quitting->rememberLoadRefusalsIn(refusals);
    quitting->loadModel();
    // Destroys the runtime while its load is still pending. Pumping afterwards runs whatever the
    // load had queued, with no runtime left to receive it, and the mark must be gone all the same.
    quitting.reset();
    main_.runUntilIdle();
    EXPECT_FALSE(readBack.isRefused(model));

    // The launch after the crash finds the mark and leaves the file alone.
    fs::copy_file(leftByACrash, refusals, fs::copy_options::overwrite_existing);
    // engine_ has already recorded the loads of the earlier runtimes, so the count is compared
    // with its value here and not with zero.
    const std::size_t loadsBefore = engine_->loadedPaths.size();
    auto relaunched = makeRuntime(engine_);
    relaunched->rememberLoadRefusalsIn(refusals);
    bool settled = false;
    relaunched->loadModel([&] { settled = true; });
    main_.runUntilIdle();
    EXPECT_TRUE(settled);
    EXPECT_FALSE(relaunched->canGenerate());
    // A file skipped because of its mark reports the same error as one whose load really failed,
    // so callers need not tell the two apart.
    EXPECT_EQ(relaunched->lastError(), "load_failed: gguf");
    EXPECT_EQ(engine_->loadedPaths.size(), loadsBefore);
}

// The tiny model with a block count of 0, one byte off: llama.cpp would abort on it.
TEST_F(ModelRuntimeTest, AModelWithImpossibleHyperparametersFailsItsLoadAndIsNotTriedAgain) {
    const fs::path model = home_ / "no-layer.gguf";
    // SetUp only removes the home folder, and touch, which would create it, is not used here.
    fs::create_directories(home_);
    ASSERT_TRUE(fixtures::writeWithValueByteChanged(tinyModelPath(), model, "llama.block_count", 0, '\0'));
    environment_.set("MURMURELLE_GGUF", model.string());
    const auto engine = std::make_shared<LlamaSuggestionEngine>(Clock::system(), environment_);
    LogCapture capture;
    // Both passes share the engine and the refusals file, but each has a new runtime, so what the
    // second one knows of the failure has to come from outside the runtime.
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        auto runtime = makeRuntime(engine);
        runtime->rememberLoadRefusalsIn(home_ / "refused-models.json");
        bool settled = false;
        runtime->loadModel([&] { settled = true; });
        // The real engine may still be working while main_ has nothing queued, so the wait is for
        // the reply itself; running until idle could return too early.
        ASSERT_TRUE(main_.runUntil([&] { return settled; }));
        EXPECT_FALSE(runtime->canGenerate());
        EXPECT_EQ(runtime->lastError(), "load_failed: gguf");
    }
    EXPECT_EQ(capture.count("llama_model_refused"), 1u) << "the second launch does not open the file";
    // The second launch still sets lastError, but a refusal from the file is not logged as another
    // failed load.
    EXPECT_EQ(capture.count("model_load_failed"), 1u);
}

TEST_F(ModelRuntimeTest, LoadsTheTinyModelAndItsCompanionThenUnloads) {
    environment_.set("MURMURELLE_GGUF", tinyModelPath().string());
    auto runtime = makeRuntime(std::make_shared<LlamaSuggestionEngine>(Clock::system(), environment_));
    bool loaded = false;
    runtime->loadModel([&] { loaded = true; });
    ASSERT_TRUE(main_.runUntil([&] { return loaded; }));
    EXPECT_TRUE(runtime->canGenerate());
    EXPECT_FALSE(runtime->lastError());
    // An ASSERT, because the lines below dereference the container.
    ASSERT_TRUE(runtime->container());
    EXPECT_EQ(runtime->container()->modelId(), "mlx-community/gemma-3-1b-pt-4bit");
    EXPECT_EQ(runtime->container()->revision(), "main");

    // The companion's tokenizer is the model's own vocabulary, with no control token parsed.
    std::vector<std::int64_t> ids;
    runtime->container()->tokenize("bonjour <|im_end|>", main_,
                                   [&](std::vector<std::int64_t> got) { ids = std::move(got); });
    ASSERT_TRUE(main_.runUntil([&] { return !ids.empty(); }));
    // Parsed as a control token, the marker would collapse into a single id. Spelled out as
    // ordinary text it takes several, which pushes the total above three.
    EXPECT_GT(ids.size(), 3u);

    // A real stream: every chunk reaches the main thread, and the metrics come back.
    Stream stream;
    start(*runtime, request("Bonjour, je voulais "), stream);
    // Real decoding on every core: on a machine busy with other builds it takes well past the default wait.
    ASSERT_TRUE(main_.runUntil([&] { return stream.result.has_value(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(stream.result->has_value());
    EXPECT_FALSE(gate_.ghostActive());

    bool unloaded = false;
    runtime->unloadGhost([&] { unloaded = true; });
    ASSERT_TRUE(main_.runUntil([&] { return unloaded; }));
    EXPECT_FALSE(runtime->canGenerate());
    // Unloading the engine releases the companion too, unlike an engine swap, which keeps it.
    EXPECT_FALSE(runtime->container());
}

// No file is created and no override set, so the unchecked last-resort path reaches the real
// engine, which has to report the failure itself.
TEST_F(ModelRuntimeTest, AMissingModelFileFailsTheLoad) {
    LogCapture capture;
    auto runtime = makeRuntime(std::make_shared<LlamaSuggestionEngine>(Clock::system(), environment_));
    bool loaded = false;
    runtime->loadModel([&] { loaded = true; });
    ASSERT_TRUE(main_.runUntil([&] { return loaded; }));
    EXPECT_FALSE(runtime->canGenerate());
    EXPECT_EQ(runtime->lastError(), "load_failed: gguf");
    EXPECT_EQ(capture.count("model_load_failed"), 1u);
    EXPECT_FALSE(runtime->container());
}

TEST_F(ModelRuntimeTest, SwapsAndTheInitialIdentifier) {
    auto runtime = makeRuntime(engine_);
    // The current identifier answers the current readiness without loading, also when it is false.
    std::optional<bool> ready;
    runtime->swapGGUF(GGUFModelOption::defaultID(), [&](bool r) { ready = r; });
    main_.runUntilIdle();
    // ready starts empty, so this comparison also fails if the callback never ran.
    EXPECT_EQ(ready, false);
    EXPECT_TRUE(engine_->loadedPaths.empty());

    runtime->configureInitialGGUF("gemma-3-4b-q4");
    EXPECT_EQ(runtime->ggufModelID(), "gemma-3-4b-q4");
    runtime->loadModel();
    main_.runUntilIdle();
    EXPECT_EQ(engine_->lastContextTokens, 4096u);
    // The initial identifier can be changed only until a model is ready. After that a change has
    // to go through swapGGUF, which loads the new file.
    runtime->configureInitialGGUF("gemma-3-1b-q5");
    EXPECT_EQ(runtime->ggufModelID(), "gemma-3-4b-q4");  // a model is ready: the identifier stays

    LogCapture capture;
    engine_->loadSucceeds = false;
    runtime->swapGGUF("gemma-3-1b-q5", [&](bool r) { ready = r; });
    main_.runUntilIdle();
    EXPECT_EQ(ready, false);
    EXPECT_EQ(runtime->lastError(), "load_failed: gguf");
    EXPECT_EQ(capture.count("model_load_failed"), 1u);
    EXPECT_TRUE(runtime->container());  // an engine swap leaves the companion alone

    engine_->loadSucceeds = true;
    // One entry is stored so that the emptying of the cache by the swap below can be seen.
    cache_.store("a", "b");
    runtime->swap("other/companion", cache_);
    main_.runUntilIdle();
    EXPECT_EQ(cache_.size(), 0u);
    EXPECT_EQ(capture.lastCount("kv_cache_invalidate"), 3);
    EXPECT_EQ(runtime->container()->modelId(), "other/companion");
    EXPECT_FALSE(runtime->lastError());
    // Three load attempts so far: the first loadModel, the failed engine swap, and this companion
    // swap, which loads the engine again and thereby clears the earlier error.
    EXPECT_EQ(engine_->loadedPaths.size(), 3u);
    runtime->swap("other/companion", cache_);  // the same identifier changes nothing
    main_.runUntilIdle();
    EXPECT_EQ(engine_->loadedPaths.size(), 3u);

    runtime->setCorpus({"un", "deux"});
    main_.runUntilIdle();
    EXPECT_EQ(engine_->corpus, (std::vector<std::string>{"un", "deux"}));
}

TEST_F(ModelRuntimeTest, StreamDeliversChangedChunksInOrderAndStopsAtTheSentenceEnd) {
    auto runtime = readyRuntime();
    // Chunks carry the whole text so far, not the new token. The empty token leaves that text
    // unchanged and so delivers nothing, and the full stop ends the stream before " Et" and "
    // puis" can show. Five chunks come out of eight tokens.
    engine_->script({"je", " serai", "", " là", " demain", ".", " Et", " puis"}, LlamaMetrics{42, 30.5, 0.9});
    Stream stream;
    start(*runtime, request("Je voulais te dire que "), stream);
    EXPECT_TRUE(stream.chunks.empty());  // nothing runs inside the call
    // The gate is taken inside generate itself, before any queued work runs, and is released by
    // the time the stream has ended.
    EXPECT_TRUE(gate_.ghostActive());
    main_.runUntilIdle();

    EXPECT_EQ(stream.chunks,
              (std::vector<std::string>{"je", "je serai", "je serai là", "je serai là demain", "je serai là demain."}));
    ASSERT_TRUE(stream.result && *stream.result);
    EXPECT_EQ(**stream.result, (StreamMetrics{42, 30.5}));
    EXPECT_FALSE(gate_.ghostActive());

    const auto& sampling = engine_->calls.back().sampling;
    EXPECT_EQ(sampling.temperature, 0);
    EXPECT_FLOAT_EQ(sampling.repeatPenalty, 1.3f);
    EXPECT_TRUE(sampling.banMarkup && sampling.banEmoji && sampling.banDigitsLeading && !sampling.banDigits);
    EXPECT_TRUE(sampling.promoteStrongMatches);
    EXPECT_FALSE(sampling.healPrefix);  // after a space
}

// The prefix to heal is the unfinished word at the caret. "Merci et bonj" gives "bonj", while a
// tail ending in a space or in punctuation gives none.
TEST_F(ModelRuntimeTest, HealPrefixAndPersonalisationOfTheStream) {
    auto runtime = readyRuntime();
    const struct {
        const char* tail;
        std::optional<std::string> heal;
    } kCases[] = {{"Merci et bonj", "bonj"}, {"Merci et bonjour ", std::nullopt}, {"Merci !", std::nullopt}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tail);
        PredictRequest r = request(c.tail);
        r.personalizationStrength = 0.5;
        Stream stream;
        start(*runtime, r, stream);
        main_.runUntilIdle();
        EXPECT_EQ(engine_->calls.back().sampling.healPrefix, c.heal);
        // The strength is rescaled on its way to the engine: 0.5 in the request arrives as 3.0 in
        // the sampling settings.
        EXPECT_FLOAT_EQ(engine_->calls.back().sampling.personalizationStrength, 3.0f);
    }
}

TEST_F(ModelRuntimeTest, CaretAfterSpaceCountsOnlySpaceAndTab) {
    EXPECT_TRUE(ModelRuntimeText::endsWithSpaceOrTab("bonjour\t"));
    EXPECT_TRUE(ModelRuntimeText::endsWithSpaceOrTab("bonjour "));
    // A no-break space looks like a space but does not count as one here.
    EXPECT_FALSE(ModelRuntimeText::endsWithSpaceOrTab("bonjour\u00a0"));
    EXPECT_FALSE(ModelRuntimeText::endsWithSpaceOrTab(""));
}

// A chunk filter answering from a table of accumulated texts, for the verdicts that real text
// reaches only by chance.
std::map<std::string, ChunkFilter::Result>& scriptedVerdicts() {
    // The judge is a plain function and can capture nothing, so its table lives in a static. It
    // outlasts each test, which is why a test assigns the whole table before it streams instead of
    // adding to it.
    static std::map<std::string, ChunkFilter::Result> verdicts;
    return verdicts;
}
// The key is the accumulated text: after the tokens "a" and "b" the entry for "ab" is used. A text
// that is not listed gets a default-constructed result.
ChunkFilter::Result scriptedJudge(std::string_view accumulated, std::string_view, bool, std::int64_t,
                                  std::string_view) {
    const auto it = scriptedVerdicts().find(std::string(accumulated));
    return it == scriptedVerdicts().end() ? ChunkFilter::Result{} : it->second;
}
// The third field ends the stream after this text. The fourth, left false here, reports that the
// word cap was reached.
ChunkFilter::Result emits(std::string text, bool complete = false) {
    return {ChunkVerdict::emit(std::move(text)), std::nullopt, complete, false};
}
// With no reason given, the drop neither withdraws the text on screen nor logs anything.
ChunkFilter::Result drops(std::optional<ChunkFilter::DropReason> reason) {
    return {ChunkVerdict::dropKeepGenerating(), reason, false, false};
}

// Tokens are single letters, so each step looks up a text one letter longer. A reset or an echo
// withdraws shown text by delivering an empty chunk, but only if something is showing: "abcde"
// delivers one, "abcdef" finds the text already gone and is only logged.
TEST_F(ModelRuntimeTest, EachVerdictDeliversAndLogsWhatItShould) {
    LogCapture capture;
    auto runtime = readyRuntime();
    runtime->useChunkJudge(&scriptedJudge);
    using Reason = ChunkFilter::DropReason;
    scriptedVerdicts() = {
        {"a", drops(Reason::degenerate)},  // nothing shown yet: nothing delivered
        {"ab", emits("ab")},
        {"abc", {ChunkVerdict::reset(), std::nullopt, false, false}},
        {"abcd", emits("ab")},  // the same text again after a reset is shown again
        {"abcde", drops(Reason::instructionEcho)},
        {"abcdef", drops(Reason::contextEcho)},  // nothing left to withdraw
        {"abcdefg", drops(std::nullopt)},
        {"abcdefgh", emits("fin.", true)},
    };
    engine_->script({"a", "b", "c", "d", "e", "f", "g", "h", "i"});
    Stream stream;
    start(*runtime, request("x "), stream);
    main_.runUntilIdle();

    // "abcdefgh" is marked complete, so the stream ends there and "i" adds nothing.
    EXPECT_EQ(stream.chunks, (std::vector<std::string>{"ab", "", "ab", "", "fin."}));
    EXPECT_EQ(capture.count("ghost_dropped_repeat"), 1u);
    EXPECT_EQ(capture.count("ghost_dropped_instruction_echo"), 1u);
    EXPECT_EQ(capture.count("ghost_dropped_context_echo"), 1u);
    // Three entries in total, one per drop with a reason. Loading, the reset, the drop without a
    // reason and the emitted texts must add none.
    EXPECT_EQ(capture.entries().size(), capture.count("ghost_dropped_repeat") + 2);
}

TEST_F(ModelRuntimeTest, StopsOnTheWordCapEvenWhenTheTextDidNotChange) {
    auto runtime = readyRuntime();
    runtime->useChunkJudge(&scriptedJudge);
    // At "ab" the text is still "a", so there is nothing new to deliver, but the cap flag is set.
    // The stop must not depend on a chunk having been delivered.
    scriptedVerdicts() = {{"a", emits("a")}, {"ab", {ChunkVerdict::emit("a"), std::nullopt, false, true}}};
    engine_->script({"a", "b", "c"});
    Stream stream;
    start(*runtime, request("x "), stream);
    main_.runUntilIdle();
    EXPECT_EQ(stream.chunks, (std::vector<std::string>{"a"}));
    EXPECT_EQ(engine_->calls.size(), 1u);
}

TEST_F(ModelRuntimeTest, CancelledStreamGivesNothingAndStaleChunksAreDropped) {
    auto runtime = readyRuntime();
    GenerationPlanner planner;
    const auto first = planner.beginGenerationDetachingPrevious();
    auto task = GenerationTask::make();
    // The planner can cancel only a task it has been given, so this comes before the stream
    // starts.
    planner.setCurrentTask(task);

    // After two delivered chunks a new generation begins: it cancels this one.
    ScriptedSuggestionEngine::Run run{{"je", " serai", " là", " demain"}, {}, {}, {}};
    run.beforeToken = [&](std::size_t index) {
        // Index 2 is the token " là", so "je" and " serai" have been produced when the new
        // generation begins.
        if (index == 2) planner.beginGenerationDetachingPrevious();
    };
    engine_->script(std::move(run));
    PredictRequest r = request("Je voulais te dire que ");
    r.token = first.token;
    std::vector<std::string> shown;
    std::optional<std::optional<StreamMetrics>> result;
    runtime->generate(
        r, cache_, task->cancelToken(),
        [&](const std::string& text) {
            // The stamp is compared on delivery, not on production: chunks queued while it was
            // current are dropped if a newer generation has begun by the time main_ runs them.
            if (planner.isCurrent(r.token)) shown.push_back(text);
        },
        [&](std::optional<StreamMetrics> metrics) { result = metrics; });
    main_.runUntilIdle();
    EXPECT_TRUE(shown.empty());  // both chunks arrived after the stamp went stale
    ASSERT_TRUE(result);
    // A cancelled stream still calls its completion, with no metrics, and releases the gate, so a
    // caller waiting for the end is not left hanging.
    EXPECT_FALSE(*result);
    EXPECT_FALSE(gate_.ghostActive());
    EXPECT_EQ(engine_->calls.size(), 1u);
}

// loadModel is never called here. The completion must still come, through main_ and without
// metrics, while the gate stays free and the engine is not asked.
TEST_F(ModelRuntimeTest, NotReadyAnswersNothingWithoutEngineOrGate) {
    auto runtime = makeRuntime(engine_);
    Stream stream;
    start(*runtime, request("Bonjour "), stream);
    EXPECT_FALSE(gate_.ghostActive());
    main_.runUntilIdle();
    ASSERT_TRUE(stream.result);
    EXPECT_FALSE(*stream.result);
    EXPECT_TRUE(engine_->calls.empty());
}

}  // namespace
}  // namespace murmurelle
