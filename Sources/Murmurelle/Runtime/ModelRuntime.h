#pragma once

#include "Murmurelle/Runtime/CompanionModelContainer.h"
#include "Murmurelle/Runtime/CompletionCache.h"
#include "Murmurelle/Runtime/MidWordPolicy.h"
#include "Murmurelle/Runtime/ModelLoadRefusals.h"
#include "Murmurelle/Runtime/StreamMetrics.h"
#include "Murmurelle/Runtime/SuggestionEngine.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleCore/ChunkFilter.h"
#include "MurmurelleCore/LlamaPromptBuilder.h"
#include "MurmurelleCore/PredictRequest.h"
#include "MurmurelleLlama/GpuGate.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

class LanguageRecognizer;

// The one way from the predictor to the suggestion model: it loads, swaps and unloads the engine and
// the companion model, hands the personal corpus over, and turns a prediction request into streamed
// suggestion text (plain, mid-word, long mid-word, extension). Lives on the main thread, `main`: every
// method is called there and every completion runs there. Completions of work still queued when the
// runtime goes are dropped.
class ModelRuntime final {
public:
    struct MidWordEscalationResult {
        bool show = false;
        std::string word;    // the word or line found; may be empty when `show` is false
        std::string reason;  // how the answer was reached, for diagnostics only

        bool operator==(const MidWordEscalationResult&) const = default;
    };

    // One short pass of the mid-word escalation.
    struct EscalationPass {
        std::string lead;          // the word the pass makes of the partial word
        std::optional<double> p1;  // the first token's probability, when it was measured
        std::string fullLine;      // the first non-empty line generated

        bool operator==(const EscalationPass&) const = default;
    };

    // Each changed text of a stream, on the main thread; the empty text withdraws what was shown.
    using ChunkHandler = std::function<void(const std::string&)>;
    // Each changed partial text of a long mid-word continuation, through the same filters as the final
    // text, on the engine's executor.
    using PartialHandler = std::function<void(const std::string&)>;

    // Judges the whole text generated so far after every token of the stream.
    using ChunkJudge = ChunkFilter::Result (*)(std::string_view accumulated, std::string_view userTail,
                                               bool caretAfterSpace, std::int64_t maxWords,
                                               std::string_view contextPreamble);

    static constexpr std::uint32_t contextTokens = 4096;
    static constexpr std::string_view defaultCompanionModelId = "mlx-community/gemma-3-1b-pt-4bit";
    static constexpr std::string_view companionRevision = "main";
    static constexpr std::string_view loadFailedError = "load_failed: gguf";
    // Looked for in the sibling application's models folder when no catalogue row resolves.
    static constexpr std::string_view lastResortFileName = "gemma-3-1b.i1-Q5_K_M.gguf";
    static constexpr float midWordMinFirstTokenProb = LlamaPromptBuilder::midWordMinFirstTokenProb;

    ModelRuntime(std::string initialModelId, std::string ggufModelID, Executor& main, const MidWordPolicy& policy,
                 const LanguageRecognizer& recognizer, std::shared_ptr<SuggestionEngine> engine, GpuGate& gate,
                 const Environment& environment);
    ~ModelRuntime();
    ModelRuntime(const ModelRuntime&) = delete;
    ModelRuntime& operator=(const ModelRuntime&) = delete;

    // The chosen row's file, else the default row's, else the last-resort path (unchecked).
    std::string resolveGGUFPath() const;
    // Loads the suggestion engine, then the companion model; `done` runs once both are settled.
    // `canGenerate()` turns true as soon as the engine has loaded.
    // A file that fails to load, or whose load never came back, is remembered there and not tried
    // again at launch until it changes.
    void rememberLoadRefusalsIn(std::filesystem::path file) { refusals_.emplace(std::move(file)); }
    void loadModel(UniqueFunction<void()> done = nullptr);
    // After a failed load: whether the file a load would take now is another than the one that failed
    // (it appeared, it was replaced, the setting or the override points elsewhere). True before any
    // failure. A few file-system queries, no load.
    bool modelFileChangedSinceFailure() const;
    // Another companion model: the completions are forgotten and both models load again.
    void swap(std::string modelId, CompletionCache& completionCache, UniqueFunction<void()> done = nullptr);
    // Reloads the engine from another catalogue row; `done` gets the new readiness.
    void swapGGUF(std::string ggufModelID, UniqueFunction<void(bool)> done = nullptr);
    // Before any load only: once a model is ready the identifier stays.
    void configureInitialGGUF(std::string ggufModelID);
    void setCorpus(std::vector<std::string> texts, UniqueFunction<void()> done = nullptr);
    void unloadGhost(UniqueFunction<void()> done = nullptr);
    bool canGenerate() const { return llamaReady_; }
    // The chunk filter by default; tests put a scripted judge in its place.
    void useChunkJudge(ChunkJudge judge) { chunkJudge_ = judge; }

    // The suggestion stream. Not ready: `done` gets nothing, without touching the engine or the GPU
    // gate. Cancelled, or failed in the engine: nothing, though texts already handed on still reach `onChunk`.
    void generate(PredictRequest request, CompletionCache& cache, CancelToken cancel, ChunkHandler onChunk,
                  UniqueFunction<void(std::optional<StreamMetrics>)> done);

    // The caret stands inside a word: whether to show how it ends, and the rest of the line when it
    // holds up. Nothing when not ready or cancelled.
    void midWordEscalate(PredictRequest request, CancelToken cancel,
                         UniqueFunction<void(std::optional<MidWordEscalationResult>)> done);
    // A longer continuation that completes the word and goes on; `onPartial` may be empty.
    void midWordLongGhost(PredictRequest request, PartialHandler onPartial, CancelToken cancel,
                          UniqueFunction<void(std::optional<MidWordEscalationResult>)> done);
    // A few more words after a partial accept, beginning with a space; nothing when not ready,
    // cancelled or nothing usable came.
    void extendGhost(PredictRequest request, std::int64_t maxWords, CancelToken cancel,
                     UniqueFunction<void(std::optional<std::string>)> done);

    static std::string buildSystemPrompt(std::optional<std::string_view> detectedLanguage) {
        return LlamaPromptBuilder::buildSystemPrompt(detectedLanguage);
    }
    static std::optional<std::string> detectLanguage(std::string_view text, const LanguageRecognizer& recognizer) {
        return LlamaPromptBuilder::detectLanguage(text, recognizer);
    }
    // The language code ("fr") a continuation of the request should be in.
    static std::optional<std::string> expectedLanguage(const PredictRequest& request,
                                                       const LanguageRecognizer& recognizer);
    // Joins a raw long continuation to the typed text without a doubled word or a missing space.
    static std::string leadingCleanLongGhost(std::string_view rawText, bool isBoundary, std::string_view partial,
                                             std::string_view userTail, const MidWordPolicy& policy);

    // The companion model, once loaded; its tokenizer feeds the n-gram table.
    const std::shared_ptr<const CompanionModelContainer>& container() const { return container_; }
    const std::string& modelId() const { return modelId_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    const std::string& ggufModelID() const { return ggufModelID_; }

private:
    struct Escalation;

    // What tells one state of a model file from another: where it is, whether it is there, its size
    // and modification time.
    struct FileStamp {
        std::string path;
        bool present = false;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;

        static FileStamp of(std::string path);
        bool operator==(const FileStamp&) const = default;
    };

    void loadEngine(std::string path, UniqueFunction<void(bool)> done);
    void engineLoadFailed();
    void loadCompanion(UniqueFunction<void()> done);
    // The sampled passes of an escalation, one after the other, until they agree or all have run.
    void escalationBranch(std::shared_ptr<Escalation> escalation, std::int64_t index);
    void escalationDecide(Escalation& escalation);
    void runEscalationPass(PromptText prompt, std::string partial, int cap, float temperature, std::uint32_t seed,
                           bool captureP1, CancelToken cancel, UniqueFunction<void(EscalationPass)> done);
    // Posts `done` to the main thread, for answers that need no engine.
    template <class R>
    void answerAtOnce(UniqueFunction<void(R)> done, R value) {
        if (!done) return;
        main_.post([done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); });
    }

    Executor& main_;
    const MidWordPolicy& policy_;
    const LanguageRecognizer& recognizer_;
    GpuGate& gate_;
    const Environment& environment_;

    std::shared_ptr<const CompanionModelContainer> container_;
    std::string modelId_;
    std::optional<std::string> lastError_;
    std::shared_ptr<SuggestionEngine> llamaEngine_;
    bool llamaReady_ = false;
    std::string ggufModelID_;

    ChunkJudge chunkJudge_ = &ChunkFilter::filterChunk;
    std::optional<ModelLoadRefusals> refusals_;
    std::optional<std::string> loadingPath_;  // the engine's load in flight
    std::optional<FileStamp> loadingStamp_;   // that file as it was when its load began
    std::optional<FileStamp> failedOn_;       // the file the last failed load was given

    ThreadChecker thread_;  // the main thread's
    Lifetime lifetime_;     // last: completions check it before touching `this`
};

}  // namespace murmurelle
