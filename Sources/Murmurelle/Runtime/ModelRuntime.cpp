/*
 * Loads the suggestion engine and the companion model, and streams generated text through a filter
 * back to the main thread. A full load resolves a path, asks the refusal list, loads the engine
 * and, if that worked, the companion; swapping the GGUF row ends at the engine. File stamps taken
 * around a load let a later check tell whether another try could differ. During a generation the
 * per-token step runs on the engine's executor with its own copies of what it needs, and posts
 * text to the main thread. Engine callbacks check the lifetime before touching the runtime.
 */
#include "Murmurelle/Runtime/ModelRuntime.h"
#include "MurmurelleBase/WordRuns.h"

#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Runtime/ModelRuntimeText.h"
#include "Murmurelle/Runtime/RuntimeSampling.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleLog/Log.h"

#include <filesystem>
#include <limits>

namespace murmurelle {

namespace {

// Greedy; inside a word the first token gets the same (absent) floor as elsewhere.
LlamaSampling streamSampling(const PredictRequest& request, std::optional<std::string> healPrefix) {
    RuntimeSampling sampling;
    sampling.personalizationStrength =
        static_cast<float>(request.personalizationStrength) * LlamaSampling::personalizationGainScale;
    // Reads `healPrefix` before the next line moves it away; the two cannot trade places.
    sampling.minFirstTokenProb = healPrefix ? ModelRuntime::midWordMinFirstTokenProb : 0.0f;
    sampling.healPrefix = std::move(healPrefix);
    return sampling.llamaSampling();
}

// The stream's accumulator, shared by the generation and its per-token step on the engine's executor.
struct Acc {
    // Grows by each piece and is judged whole, so a verdict can change as more text arrives.
    std::string generated;
    // What the handler was last sent; empty when nothing is shown.
    std::string lastEmitted;
};

}  // namespace

// Loads nothing: `canGenerate()` stays false until a load succeeds. The executor, policy,
// recognizer, gate and environment are held by reference and must outlive the runtime.
ModelRuntime::ModelRuntime(std::string initialModelId, std::string ggufModelID, Executor& main,
                           const MidWordPolicy& policy, const LanguageRecognizer& recognizer,
                           std::shared_ptr<SuggestionEngine> engine, GpuGate& gate, const Environment& environment)
    : main_(main),
      policy_(policy),
      recognizer_(recognizer),
      gate_(gate),
      environment_(environment),
      modelId_(std::move(initialModelId)),
      llamaEngine_(std::move(engine)),
      ggufModelID_(std::move(ggufModelID)) {}

std::string ModelRuntime::resolveGGUFPath() const {
    if (auto path = GGUFModelOption::option(ggufModelID_).resolvePath(environment_)) return *path;
    if (auto path = GGUFModelOption::option(GGUFModelOption::defaultID()).resolvePath(environment_)) return *path;
    // Returned even when no file is there, so callers still have a path to stamp.
    return (std::filesystem::path(GGUFModelOption::siblingModelsFolder(environment_)) / lastResortFileName).string();
}

// A missing or unreadable file gives a stamp with its path, `present` false and size 0. Two such
// stamps of one path are equal, so nothing counts as changed; once an 800-byte file lands there,
// `present` and `size` differ and it does.
ModelRuntime::FileStamp ModelRuntime::FileStamp::of(std::string path) {
    FileStamp stamp;
    stamp.path = std::move(path);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(stamp.path, error);
    if (error) return stamp;
    const auto modified = std::filesystem::last_write_time(stamp.path, error);
    if (error) return stamp;
    // Filled in only after both queries succeeded, so a stamp is never half set.
    stamp.present = true;
    stamp.size = size;
    stamp.modified = modified;
    return stamp;
}

bool ModelRuntime::modelFileChangedSinceFailure() const {
    MURMURELLE_CHECK_THREAD(thread_);
    // The path is resolved anew, so a changed setting counts as well as a changed file. With no
    // failure recorded the file system is not asked.
    return !failedOn_ || FileStamp::of(resolveGGUFPath()) != *failedOn_;
}

void ModelRuntime::engineLoadFailed() {
    Log::error(LogModule::predictor, "model_load_failed");
    lastError_ = std::string(loadFailedError);
    // The stamp from before the try, not one taken now: a file replaced during the load then
    // differs from it and gets its own try.
    failedOn_ = loadingStamp_;
}

// loadEngine lists the path as refused before trying it, and its callback does nothing once the
// runtime is gone, so the entry is taken back here. A crash skips this and leaves the entry in
// place.
ModelRuntime::~ModelRuntime() {
    // Quitting in the middle of a load says nothing against the file.
    if (refusals_ && loadingPath_) refusals_->forget(*loadingPath_);
}

void ModelRuntime::loadModel(UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    std::string path = resolveGGUFPath();
    if (refusals_ && refusals_->isRefused(path)) {
        // Refused before, unchanged since: the same failure, without the cost of another try.
        llamaReady_ = false;
        lastError_ = std::string(loadFailedError);
        // Stamped here because loadEngine, which normally does it, is not reached;
        // modelFileChangedSinceFailure() then answers false until the file changes.
        failedOn_ = FileStamp::of(std::move(path));
        main_.post(guarded(lifetime_.watch(), [done = std::move(done)]() mutable {
            if (done) done();
        }));
        return;
    }
    // Capturing `this` bare relies on loadEngine checking the lifetime before it calls back.
    loadEngine(std::move(path), [this, done = std::move(done)](bool loaded) mutable {
        llamaReady_ = loaded;
        if (!loaded) {
            engineLoadFailed();
            if (done) done();
            return;
        }
        // The other format's GPU buffer-cache limit has no counterpart here.
        loadCompanion(std::move(done));
    });
}

void ModelRuntime::loadEngine(std::string path, UniqueFunction<void(bool)> done) {
    // Remembered as refused from before the try until it succeeds: a file that takes the whole process
    // down inside llama.cpp is then refused at the next launch rather than tried at every one.
    if (refusals_) refusals_->remember(path);
    // Marks the load as in flight, for the destructor.
    loadingPath_ = path;
    // Stamped before the try: a file that lands while the load runs is another file, tried again.
    loadingStamp_ = FileStamp::of(path);
    llamaEngine_->load(path, contextTokens, std::nullopt, main_,
                       [this, alive = lifetime_.watch(), path, done = std::move(done)](bool loaded) mutable {
                           if (!alive.isValid()) return;
                           // Cleared only if it still names this load: when a load of B began
                           // before A answered, A's answer leaves B's mark alone.
                           if (loadingPath_ == path) loadingPath_.reset();
                           // A failure leaves the entry made before the try, which is how a
                           // refusal comes to be remembered.
                           if (loaded && refusals_) refusals_->forget(path);
                           if (loaded) failedOn_.reset();
                           done(loaded);
                       });
}

// Runs only after the engine has loaded. `done` is called whether or not the companion came, so a
// caller waiting on loadModel is answered either way.
void ModelRuntime::loadCompanion(UniqueFunction<void()> done) {
    CompanionModelContainer::load(modelId_, std::string(companionRevision), llamaEngine_, main_,
                                  [this, alive = lifetime_.watch(), done = std::move(done)](
                                      std::shared_ptr<const CompanionModelContainer> loaded) mutable {
                                      if (!alive.isValid()) return;
                                      // Whether it came or not, the engine did load: no error to keep.
                                      container_ = std::move(loaded);
                                      lastError_.reset();
                                      if (done) done();
                                  });
}

void ModelRuntime::swap(std::string modelId, CompletionCache& completionCache, UniqueFunction<void()> done) {
    if (modelId == modelId_) {
        if (done) main_.post(std::move(done));
        return;
    }
    // Dropped at once, so container() is null while the new load runs.
    container_.reset();
    // Set before loadModel, since loadCompanion reads it to know what to fetch.
    modelId_ = std::move(modelId);
    completionCache.invalidateAll();
    loadModel(std::move(done));
}

void ModelRuntime::swapGGUF(std::string ggufModelID, UniqueFunction<void(bool)> done) {
    if (ggufModelID == ggufModelID_) {
        answerAtOnce(std::move(done), llamaReady_);
        return;
    }
    // Set before the path is resolved, which depends on it. It stays after a failed load too, so
    // asking for the same row again answers with the current readiness and starts no load.
    ggufModelID_ = std::move(ggufModelID);
    // Goes straight to the engine without asking isRefused, so a row chosen here is tried even if
    // its file was refused before. The companion is left as it is.
    loadEngine(resolveGGUFPath(), [this, done = std::move(done)](bool loaded) mutable {
        llamaReady_ = loaded;
        if (loaded) {
            lastError_.reset();
        } else {
            engineLoadFailed();
        }
        if (done) done(loaded);
    });
}

void ModelRuntime::configureInitialGGUF(std::string ggufModelID) {
    // Only stores the identifier; the next path resolution picks it up.
    if (!llamaReady_) ggufModelID_ = std::move(ggufModelID);
}

void ModelRuntime::setCorpus(std::vector<std::string> texts, UniqueFunction<void()> done) {
    llamaEngine_->setCorpus(std::move(texts), main_, [alive = lifetime_.watch(), done = std::move(done)]() mutable {
        if (!!alive.isValid() && done) done();
    });
}

void ModelRuntime::unloadGhost(UniqueFunction<void()> done) {
    llamaEngine_->unload(main_, [this, alive = lifetime_.watch(), done = std::move(done)]() mutable {
        if (!alive.isValid()) return;
        // Readiness falls when the engine reports the unload done, not when it is asked for.
        llamaReady_ = false;
        container_.reset();
        if (done) done();
    });
}

void ModelRuntime::generate(PredictRequest request, CompletionCache& /*cache*/, CancelToken cancel,
                            ChunkHandler onChunk, UniqueFunction<void(std::optional<StreamMetrics>)> done) {
    // Comes before gate_.ghostBegan(), so this early answer owes the gate no ghostEnded().
    if (!llamaReady_) {
        answerAtOnce(std::move(done), std::optional<StreamMetrics>());
        return;
    }

    PromptText prompt = LlamaPromptBuilder::buildLlamaPrompt(
        request.systemMessage, request.customInstr, request.ctxPrefix, request.fieldContextSlot,
        request.afterCursorSlot, request.llmTail, request.examplesBlock);
    std::string preamble = request.ctxPrefix;
    if (!request.fieldContextSlot.empty()) {
        // The newline goes only between two non-empty parts: "A" and "B" give "A\nB", an empty
        // prefix gives just "B".
        if (!preamble.empty()) preamble += '\n';
        preamble += request.fieldContextSlot;
    }
    const bool caretAfterSpace = ModelRuntimeText::endsWithSpaceOrTab(request.llmTail);
    std::optional<std::string> healPrefix;
    // After a space or punctuation there is no word to complete: the prefix stays absent and the
    // first-token floor is 0.
    if (ModelRuntimeText::endsWithLetterOrNumber(request.userTail)) {
        if (std::string partial = std::string(wordRuns::trailingPartialWord(request.userTail)); !partial.empty())
            healPrefix = std::move(partial);
    }
    LlamaSampling sampling = streamSampling(request, std::move(healPrefix));

    // Paired with ghostEnded() in the engine's completion below.
    gate_.ghostBegan();
    // Called on the engine's executor, so it hands the main thread its own copy of the text. The
    // handler is shared because several posted texts may be waiting at once.
    auto deliver = [&main = main_,
                    onChunk = std::make_shared<const ChunkHandler>(std::move(onChunk))](std::string text) {
        main.post([onChunk, text = std::move(text)] {
            if (*onChunk) (*onChunk)(text);
        });
    };
    // Returns true to go on and false to stop. It captures no `this`, and copies the judge, so a
    // judge set later affects only later streams.
    auto step = [judge = chunkJudge_, acc = Acc{}, cancel, userTail = request.userTail, caretAfterSpace,
                 maxWords = request.maxWords, preamble = std::move(preamble),
                 deliver = std::move(deliver)](std::string_view piece) mutable {
        if (cancel.isCancelled()) return false;
        acc.generated.append(piece);
        // The whole text is judged, not the piece: after " see" and " you" the judge gets " see
        // you".
        const ChunkFilter::Result result = judge(acc.generated, userTail, caretAfterSpace, maxWords, preamble);
        switch (result.verdict.kind()) {
            case ChunkVerdict::Kind::emit:
                // A longer raw text can filter down to the same result, which is then not sent
                // twice.
                if (result.verdict.text() != acc.lastEmitted) {
                    acc.lastEmitted = result.verdict.text();
                    deliver(acc.lastEmitted);
                }
                // Outside the comparison above, so a finished sentence or a reached word cap ends
                // the stream even when the shown text did not change.
                return !(result.sentenceComplete || result.reachedWordCap);
            case ChunkVerdict::Kind::reset:
                Log::info(LogModule::predictor, "ghost_dropped_repeat");
                // Forgotten too, or the same text emitted again later would never be shown.
                acc.lastEmitted.clear();
                deliver(std::string());
                return true;
            case ChunkVerdict::Kind::dropKeepGenerating:
                if (result.drop == ChunkFilter::DropReason::instructionEcho)
                    Log::info(LogModule::predictor, "ghost_dropped_instruction_echo");
                else if (result.drop == ChunkFilter::DropReason::contextEcho)
                    Log::info(LogModule::predictor, "ghost_dropped_context_echo");
                // Withdraws only what was shown, so a run of dropped tokens sends a single empty
                // text.
                if (!acc.lastEmitted.empty()) {
                    acc.lastEmitted.clear();
                    deliver(std::string());
                }
                return true;
        }
        return true;
    };

    llamaEngine_->generate(
        std::move(prompt), ModelRuntimeText::tokenLimit(request.maxTokens), std::move(sampling), cancel,
        std::move(step), main_,
        [gate = &gate_, cancel, alive = lifetime_.watch(), done = std::move(done)](GenerationOutcome outcome) mutable {
            // Before the lifetime check, through a captured pointer: the gate must be told of the
            // end even when the runtime is gone.
            gate->ghostEnded();
            if (!alive.isValid() || !done) return;
            // The token is asked as well as the outcome, since a cancel can come after the engine
            // has finished but before this runs.
            if (cancel.isCancelled() || outcome.end == GenerationOutcome::End::cancelled ||
                outcome.end == GenerationOutcome::End::failed) {
                done(std::nullopt);
                return;
            }
            done(StreamMetrics::from(outcome.metrics));
        });
}

}  // namespace murmurelle
