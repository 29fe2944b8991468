#include "Murmurelle/Runtime/TranslationRuntime.h"

#include "Murmurelle/Runtime/GGUFModelOption.h"

#include "MurmurelleBase/CancelToken.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/Processors.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePrompt/InstructChatPrompt.h"

#include <filesystem>
#include <utility>

namespace murmurelle {

using Tuning = SuggestionPolicy::Tuning;

TranslationRuntime::TranslationRuntime(Executor& mainExecutor, std::unique_ptr<TranslationEngine> engine, GpuGate& gate,
                                       const Environment& environment)
    : main_(mainExecutor),
      environment_(environment),
      gate_(gate),
      model_(defaultModel(environment)),
      engine_(std::move(engine)) {}

TranslationRuntime::~TranslationRuntime() {
    // Quitting in the middle of a load says nothing against the file.
    if (refusals_ && loadingPath_) refusals_->forget(*loadingPath_);
}

InstructModel TranslationRuntime::defaultModel(const Environment& environment) {
    const auto chosen = environment.get("MURMURELLE_IT_MODEL");
    return chosen && *chosen == "gemma1b" ? InstructModel::gemma1b : InstructModel::qwen1_5b;
}

std::string TranslationRuntime::resolveInstructPath(InstructModel model, const Environment& environment) {
    const Folders folders(environment);
    if (const auto path = environment.get("MURMURELLE_IT_GGUF"); path && !path->empty())
        return expandingTilde(*path, folders.home().string());
    // The folder downloads go to, so that a downloaded model is the one found here.
    return (folders.modelsFolder() / model.ggufFilename()).string();
}

std::int32_t TranslationRuntime::threadCount(unsigned processors) {
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(processors / 2));
}

LlamaSampling TranslationRuntime::sampling() {
    LlamaSampling sampling;
    sampling.temperature = 0;
    sampling.repeatPenalty = 1.1f;
    sampling.repeatLastN = 64;
    sampling.seed = 0;
    sampling.personalizationStrength = 0;
    // As on the suggestion side; this engine never holds a corpus, so nothing is ever promoted.
    sampling.promoteStrongMatches = true;
    sampling.healPrefix = std::nullopt;
    return sampling;
}

template <class F>
auto TranslationRuntime::guarded(F work) {
    return murmurelle::guarded(lifetime_.watch(), std::move(work));
}

void TranslationRuntime::setModel(InstructModel model, UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (model == model_) {
        if (done) main_.post(std::move(done));
        return;
    }
    model_ = model;
    if (!ready_) {
        if (done) main_.post(std::move(done));
        return;
    }
    unloadEngine(std::move(done));
}

void TranslationRuntime::ensureLoaded(UniqueFunction<void(bool)> done) {
    if (ready_ && loadedModel_ == model_) {
        main_.post([done = std::move(done)]() mutable { done(true); });
        return;
    }
    if (!ready_) {
        load(std::move(done));
        return;
    }
    unloadEngine(nullptr);
    load(std::move(done));
}

void TranslationRuntime::load(UniqueFunction<void(bool)> done) {
    // The model is taken now: a setModel during the load leaves this one loaded, and the next
    // ensureLoaded swaps it.
    const InstructModel loading = model_;
    ++loadsAsked_;
    std::string path = resolveInstructPath(loading, environment_);
    if (refusals_ && refusals_->isRefused(path)) {
        // Refused before, unchanged since: the same failure, without the cost of another try.
        ready_ = false;
        loadedModel_.reset();
        main_.post(guarded([done = std::move(done)]() mutable { done(false); }));
        return;
    }
    // Remembered as refused from before the try until it succeeds: a file that takes the whole process
    // down inside llama.cpp is then refused at the next launch rather than tried at every commit.
    if (refusals_) refusals_->remember(path);
    loadingPath_ = path;
    engine_->load(path, Tuning::translationContextTokens, threadCount(availableProcessors()), main_,
                  guarded([this, loading, path, done = std::move(done)](bool loaded) mutable {
                      if (loadingPath_ == path) loadingPath_.reset();
                      if (loaded && refusals_) refusals_->forget(path);
                      ready_ = loaded;
                      loadedModel_ = loaded ? std::optional<InstructModel>(loading) : std::nullopt;
                      if (!loaded) Log::error(LogModule::predictor, "translate_model_load_failed");
                      done(loaded);
                  }));
}

void TranslationRuntime::translate(std::string text, TranslationTarget target, std::vector<std::string> examples,
                                   std::optional<int> maxTokens, LlamaTokenCallback onToken, Completion done) {
    MURMURELLE_CHECK_THREAD(thread_);
    const auto sourceChars = static_cast<std::int64_t>(text::graphemeCount(text));
    run([text = std::move(text), target, examples = std::move(examples)](
            InstructModel model) { return InstructChatPrompt::translation(text, target, examples, model); },
        sourceChars, maxTokens, std::move(onToken), std::move(done));
}

void TranslationRuntime::reformulate(std::string text, Tone tone, std::vector<std::string> examples,
                                     std::optional<int> maxTokens, LlamaTokenCallback onToken, Completion done) {
    MURMURELLE_CHECK_THREAD(thread_);
    const auto sourceChars = static_cast<std::int64_t>(text::graphemeCount(text));
    run([text = std::move(text), tone, examples = std::move(examples)](
            InstructModel model) { return InstructChatPrompt::reformulation(text, tone, examples, model); },
        sourceChars, maxTokens, std::move(onToken), std::move(done));
}

void TranslationRuntime::run(PromptFor promptFor, std::int64_t sourceChars, std::optional<int> maxTokens,
                             LlamaTokenCallback onToken, Completion done) {
    ensureLoaded(guarded([this, promptFor = std::move(promptFor), sourceChars, maxTokens, onToken = std::move(onToken),
                          done = std::move(done)](bool loaded) mutable {
        if (!loaded) {
            done(std::nullopt);
            return;
        }
        // The chat format of the model actually loaded, which a setModel during the load may have left.
        PromptText prompt = promptFor(loadedModel_.value_or(model_));
        const int budget = maxTokens.value_or(Tuning::translationMaxNewTokens(sourceChars));
        generateWhenFits(std::move(prompt), budget, std::move(onToken), std::move(done));
    }));
}

namespace {

// What the wrapped token callback saw; written on the engine's thread, read on the main thread once the
// generation's completion arrives.
struct StreamState {
    int passed = 0;
    bool cut = false;
    bool stopped = false;
};

}  // namespace

// The wrapper's own cut and stop come first: the engine sees both as its caller stopping it.
static TranslationResult::End endOf(GenerationOutcome::End engineEnd, const StreamState& state, int budget) {
    using End = TranslationResult::End;
    if (state.cut) {
        Log::warn(LogModule::predictor, "translate_token_limit", budget);
        return End::tokenLimit;
    }
    if (state.stopped) return End::stoppedByCaller;
    switch (engineEnd) {
        case GenerationOutcome::End::finished: return End::finished;
        case GenerationOutcome::End::tokenLimit:
            Log::warn(LogModule::predictor, "translate_token_limit", budget);
            return End::tokenLimit;
        case GenerationOutcome::End::stoppedByCaller: return End::stoppedByCaller;
        case GenerationOutcome::End::cancelled: return End::cancelled;
        case GenerationOutcome::End::failed: return End::failed;
    }
    return End::failed;
}

// One token past the budget is asked for: the model taking it means the answer was not over.
static int askedTokens(int budget) {
    return budget + 1;
}

void TranslationRuntime::generateWhenFits(PromptText prompt, int budget, LlamaTokenCallback onToken, Completion done) {
    PromptText counted = prompt;
    auto checked = [this, prompt = std::move(prompt), budget, onToken = std::move(onToken),
                    done = std::move(done)](std::size_t promptTokens) mutable {
        // A prompt the engine would have to cut loses the instruction or the start of the reply: the
        // rewrite would then stand for only part of what the user wrote.
        const std::size_t needed = promptTokens + static_cast<std::size_t>(askedTokens(budget)) + engineReserveTokens;
        if (needed > Tuning::translationContextTokens) {
            Log::warn(LogModule::predictor, "translate_prompt_too_long", static_cast<std::int64_t>(promptTokens));
            done(TranslationResult{TranslationResult::End::tooLong, {}, 0});
            return;
        }
        auto afterGate = [this, prompt = std::move(prompt), budget, onToken = std::move(onToken),
                          done = std::move(done)](int) mutable {
            generate(std::move(prompt), budget, std::move(onToken), std::move(done));
        };
        gate_.awaitGhostIdle(Tuning::translationGhostWaitMaxMillis, Tuning::translationGhostWaitPollMillis, main_,
                             CancelToken{}, guarded(std::move(afterGate)));
    };
    engine_->countPromptTokens(std::move(counted), main_, guarded(std::move(checked)));
}

void TranslationRuntime::generate(PromptText prompt, int budget, LlamaTokenCallback onToken, Completion done) {
    auto state = std::make_shared<StreamState>();
    LlamaTokenCallback counting = [state, budget, onToken = std::move(onToken)](std::string_view piece) mutable {
        if (state->passed == budget) {
            state->cut = true;
            return false;
        }
        ++state->passed;
        if (!onToken(piece)) {
            state->stopped = true;
            return false;
        }
        return true;
    };
    auto finished = [state, budget, done = std::move(done)](GenerationOutcome outcome) mutable {
        done(TranslationResult{endOf(outcome.end, *state, budget), outcome.metrics, state->passed});
    };
    engine_->generate(std::move(prompt), askedTokens(budget), sampling(), std::move(counting), main_,
                      guarded(std::move(finished)));
}

void TranslationRuntime::unload(UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    unloadEngine(std::move(done));
}

void TranslationRuntime::unloadEngine(UniqueFunction<void()> done) {
    // Not ready from now on: a commit that comes before the engine has answered loads the model again
    // (the engine runs its calls in order) instead of generating on a model that is going.
    ready_ = false;
    loadedModel_.reset();
    const std::uint64_t loadsBefore = loadsAsked_;
    engine_->unload(main_, guarded([this, loadsBefore, done = std::move(done)]() mutable {
                        // A load asked after this unload answers after it, and says itself whether the model is there.
                        if (loadsAsked_ == loadsBefore) {
                            ready_ = false;
                            loadedModel_.reset();
                        }
                        if (done) done();
                    }));
}

}  // namespace murmurelle
