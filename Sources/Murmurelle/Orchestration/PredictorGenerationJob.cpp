#include "Murmurelle/Orchestration/PredictorViewModel.h"

#include "Murmurelle/Orchestration/PredictTrace.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleBase/PostAndReply.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/WeakPtr.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/SuggestionPolicy.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/SimilarHistoryRetrieval.h"

namespace murmurelle {

namespace {

using Tuning = SuggestionPolicy::Tuning;

constexpr int exampleLimit = 3;
constexpr int examplesMaxChars = 400;

std::int64_t characters(std::string_view text) {
    return static_cast<std::int64_t>(text::graphemeCount(text));
}

bool isHighSource(SuggestionSource source) {
    return source == SuggestionSource::history || source == SuggestionSource::cache ||
           source == SuggestionSource::undoCache;
}

// A rough token count of a finished suggestion, for the log only.
std::int64_t estimatedTokens(std::string_view text) {
    const auto n = characters(text);
    if (n == 0) return 0;
    return n < 4 ? 1 : n / 4;
}

}  // namespace

// One generation, from the wait for the job it replaced to its last publication. The predictor owns it
// until its last step ran, so a job that lives has its predictor; the callbacks it hands out hold a
// WeakPtr and do nothing once it is gone. Before it publishes, every step checks that no newer
// generation, cache hit or cancel made its token stale. Main thread, as the predictor.
class PredictorViewModel::GenerationJob final {
public:
    GenerationJob(PredictorViewModel& predictor, GenerationJobInputs inputs, GenerationTaskHandle task)
        : predictor_(&predictor), in_(std::move(inputs)), task_(std::move(task)) {}

    WeakPtr<GenerationJob> weakPtr() const { return weakFactory_.weakPtr(); }

    void start() {
        // The engine serves one generation at a time: the replaced one must have wound down first.
        // Not kept: the replaced job holds this one as its waiter, and must not be held back by it.
        const auto detached = std::move(in_.detached);
        if (detached && !detached->isFinished()) {
            detached->whenFinished(
                [weak = weakPtr(), &main = main_] { main.post(bindWeak(&GenerationJob::prepare, weak)); });
            return;
        }
        prepare();
    }

private:
    using MidWordAnswer = std::optional<ModelRuntime::MidWordEscalationResult>;

    bool current() const { return predictor_->planner_.isCurrent(in_.token); }
    // The engine's answer to a step, taken only while this job is current and not called off; the job
    // ends with it either way.
    template <class Answer>
    void endWith(void (GenerationJob::*step)(const Answer&), Answer answer) {
        if (!task_->isCancelled() && current()) (this->*step)(answer);
        end();
    }
    // The last step: the next job may start, and the predictor lets this one go (later, since a step of
    // this job is still running).
    void end() {
        task_->finish();
        predictor_->main_.post(guarded(predictor_->lifetime_.watch(),
                                       [predictor = predictor_, job = this] { predictor->retireGenerationJob(job); }));
    }

    void prepare() {
        if (task_->isCancelled()) return end();
        llmTail_ = std::string(text::graphemeSuffix(in_.correctedTail, Tuning::llmContextWindowChars));
        if (in_.strength <= 0) return buildAndRun(std::nullopt, {});
        predictor_->ngramModel_.snapshot(main_, [weak = weakPtr()](NgramSnapshot snapshot) {
            auto* self = weak.get();
            if (!self) return;
            // A history of long texts takes hundreds of milliseconds to rank: on the n-gram queue. A job
            // called off before its turn there ranks nothing, so fast typing leaves no backlog behind.
            postAndReply(
                self->predictor_->ngramQueue_, self->main_,
                [history = self->in_.history, tail = self->in_.userTail, cancel = self->task_->cancelToken()] {
                    if (cancel.isCancelled()) return std::vector<TypingHistoryEntry>{};
                    return SimilarHistoryRetrieval::rank(examplesPool(*history), tail, exampleLimit);
                },
                [weak, snapshot = std::move(snapshot)](std::vector<TypingHistoryEntry> examples) mutable {
                    auto* self = weak.get();
                    if (!self) return;
                    if (!examples.empty())
                        Log::info(LogModule::predictor, "ghost_examples_injected",
                                  static_cast<std::int64_t>(examples.size()));
                    self->buildAndRun(std::move(snapshot),
                                      SimilarHistoryRetrieval::buildExamplesBlock(examples, examplesMaxChars));
                });
        });
    }

    void buildAndRun(std::optional<NgramSnapshot> ngram, std::string examplesBlock) {
        if (task_->isCancelled()) return end();
        const auto& snapshot = in_.snapshot;
        const auto field = [&](const std::optional<std::string> AXSnapshot::*member) {
            return snapshot ? (*snapshot).*member : std::nullopt;
        };
        request_ = PredictRequest{
            .prefix = in_.prefix,
            .contextPrefix = in_.contextPrefix,
            .customInstructions = in_.customInstructions,
            .axSnapshotPlaceholder = field(&AXSnapshot::placeholder),
            .axSnapshotHelp = field(&AXSnapshot::help),
            .axSnapshotRole = field(&AXSnapshot::role),
            .axSnapshotSubrole = field(&AXSnapshot::subrole),
            .axTextAfterCaret = field(&AXSnapshot::textAfterCaret),
            .personalizationStrength = static_cast<double>(in_.strength),
            .maxTokens = in_.maxTokens,
            .maxWords = in_.maxWords,
            .detectedLanguage = in_.language,
            .token = in_.token,
            .userTail = in_.userTail,
            .llmTail = llmTail_,
            .isInstructModel = in_.instructionModel,
            .systemMessage = in_.systemMessage,
            .baseSystem = in_.baseSystem,
            .customInstr = in_.trimmedInstructions,
            .ctxPrefix = in_.trimmedContext,
            .fieldContextSlot = in_.fieldContext,
            .afterCursorSlot = in_.afterCursor,
            .basePreamble = in_.basePreamble,
            .examplesBlock = std::move(examplesBlock),
            .basePromptText = in_.basePreamble + llmTail_,
            .ngramSnapshot = std::move(ngram),
        };
        predictor_->lastRequest_ = request_;

        if (!in_.escalate && !in_.longGhost) return runPlain();
        if (Tuning::midWordLongGhostEnabled(predictor_->environment_)) return runLongGhost();
        runEscalation();
    }

    // --- The streamed plain generation.

    void runPlain() {
        predictor_->runtime_->generate(
            request_, predictor_->cache_, task_->cancelToken(), bindWeak(&GenerationJob::onChunk, weakPtr()),
            bindWeak(&GenerationJob::endWith<std::optional<StreamMetrics>>, weakPtr(), &GenerationJob::onStreamEnd));
    }

    void onChunk(const std::string& chunk) {
        if (!current()) return;
        auto& p = *predictor_;
        if (chunk.empty()) {
            // The runtime took back what it had sent: the instant ghost returns as it was computed.
            emitted_ = true;
            Log::info(LogModule::predictor, "ghost_dropped_repeat");
            predictTrace("ghost_dropped_repeat", {in_.instantGhost});
            publish(in_.instantGhost, in_.instantSource);
            return;
        }
        const auto update = p.policy_.onLLMChunk(chunk, in_.userTail);
        if (!update) {
            predictTrace("chunk_gated", {chunk, p.suggestion.get(), tag(p.suggestionSource.get())});
            return;
        }
        const std::string ghost = SuggestionPolicy::dedupLeadingRepeat(update->text, in_.userTail);
        if (ghost.empty()) {
            Log::info(LogModule::predictor, "ghost_dropped_repeat");
            predictTrace("ghost_repeat_wait", {chunk, in_.userTail});
            return;
        }
        if (isNextWordStub(in_.userTail, ghost) || isMidWordStub(in_.userTail, ghost)) {
            predictTrace("chunk_stub_skip", {ghost, in_.userTail});
            return;
        }
        const auto previous = p.suggestionSource.get();
        if (isHighSource(previous))
            Log::info(LogModule::predictor, "ghost_swap_to_llm_from_high", characters(ghost));
        else
            Log::info(LogModule::predictor, "ghost_apply_llm", characters(ghost));
        predictTrace("chunk_applied", {ghost, tag(previous)});
        emitted_ = true;
        const Score score = ghost == update->text
                                ? update->score
                                : predictor_->policy_.rules().score(SuggestionSource::llm, ghost, in_.userTail);
        p.policy_.applyGhost(ghost, SuggestionSource::llm, score, in_.userTail);
        publish(OutputFilter::normalizeFrenchTypography(ghost), SuggestionSource::llm);
    }

    void onStreamEnd(const std::optional<StreamMetrics>& metrics) {
        auto& p = *predictor_;
        if (shouldClearStaleGhost(emitted_, in_.instantGhost, p.suggestion.get())) {
            // What is still displayed belongs to an older prefix, and this one brought nothing to replace it.
            Log::info(LogModule::predictor, "ghost_cleared_stale", characters(p.suggestion.get()));
            predictTrace("ghost_cleared_stale", {in_.userTail, p.suggestion.get()});
            p.suggestion.set({});
            p.predictedForPrefix.set({});
            p.suggestionSource.set(SuggestionSource::none);
            p.policy_.reset();
        }
        if (!metrics) return;
        p.ttftMillis.set(metrics->ttftMillis);
        p.tokensPerSecond.set(metrics->tokensPerSecond);
        const std::string shown = p.suggestion.get();
        if (metrics->ttftMillis) Log::info(LogModule::predictor, "predict_ttft", *metrics->ttftMillis);
        Log::info(LogModule::predictor, "llm_done_stored", estimatedTokens(shown));
        predictTrace("llm_done_stored", {in_.userTail, shown, std::to_string(metrics->ttftMillis.value_or(-1))});
        // Even an empty result is kept: the next prediction for this very tail then stops at the cache.
        p.cache_.store(in_.userTail, shown);
    }

    // --- The long continuation of a word, or from a word's end.

    void runLongGhost() {
        ModelRuntime::PartialHandler onPartial;
        if (Tuning::ghostStreamEnabled(predictor_->environment_)) {
            // Partials come from the engine's thread, through the final text's filters; each is shown
            // from the main thread, where the WeakPtr is checked.
            onPartial = [weak = weakPtr(), &main = main_](const std::string& partial) {
                main.post([weak, partial] {
                    auto* self = weak.get();
                    if (self && self->current())
                        self->publish(OutputFilter::normalizeFrenchTypography(partial), SuggestionSource::llm);
                });
            };
        }
        predictor_->runtime_->midWordLongGhost(
            request_, std::move(onPartial), task_->cancelToken(),
            bindWeak(&GenerationJob::endWith<MidWordAnswer>, weakPtr(), &GenerationJob::onLongGhost));
    }

    void onLongGhost(const std::optional<ModelRuntime::MidWordEscalationResult>& result) {
        if (!result || !result->show) {
            publish(in_.instantGhost, in_.instantSource);
            Log::info(LogModule::predictor, "ghost_midword_longghost_hidden");
            return;
        }
        const std::string shown = showModelWord(result->word);
        predictor_->cache_.store(in_.userTail, shown);
        Log::info(LogModule::predictor, "ghost_midword_longghost_shown", characters(shown));
    }

    // --- The escalation inside a word, with the dictionary as its fallback.

    void runEscalation() {
        predictor_->runtime_->midWordEscalate(
            request_, task_->cancelToken(),
            bindWeak(&GenerationJob::endWith<MidWordAnswer>, weakPtr(), &GenerationJob::onEscalation));
    }

    void onEscalation(const std::optional<ModelRuntime::MidWordEscalationResult>& result) {
        auto& p = *predictor_;
        if (result && result->show) {
            const std::string shown = showModelWord(result->word);
            Log::info(LogModule::predictor, "ghost_midword_escalation_shown", characters(shown));
            return;
        }
        if (Tuning::midWordL0Fallback(p.environment_)) {
            const auto completion = p.wordCompleter_.commonCompletion(in_.userTail, Tuning::escL0MinPartial);
            if (completion && characters(*completion) >= Tuning::escL0MinCompletion) {
                const Score score =
                    predictor_->policy_.rules().score(SuggestionSource::wordComplete, *completion, in_.userTail);
                p.policy_.applyGhost(*completion, SuggestionSource::wordComplete, score, in_.userTail);
                publish(OutputFilter::normalizeFrenchTypography(*completion), SuggestionSource::wordComplete);
                Log::info(LogModule::predictor, "ghost_midword_l0_fallback", characters(*completion));
                return;
            }
        }
        publish(in_.instantGhost, in_.instantSource);
        Log::info(LogModule::predictor, "ghost_midword_escalation_hidden");
    }

    // Scores the model's word as its own, tells the policy and publishes it; returns what is shown.
    std::string showModelWord(const std::string& word) {
        const Score score = predictor_->policy_.rules().score(SuggestionSource::llm, word, in_.userTail);
        predictor_->policy_.applyGhost(word, SuggestionSource::llm, score, in_.userTail);
        std::string shown = OutputFilter::normalizeFrenchTypography(word);
        publish(shown, SuggestionSource::llm);
        return shown;
    }

    void publish(const std::string& text, SuggestionSource source) {
        auto& p = *predictor_;
        p.suggestion.set(text);
        p.predictedForPrefix.set(in_.prefix);
        p.suggestionSource.set(source);
    }

    PredictorViewModel* predictor_;
    Executor& main_ = predictor_->main_;
    GenerationJobInputs in_;
    GenerationTaskHandle task_;
    std::string llmTail_;
    PredictRequest request_;
    bool emitted_ = false;  // the emission tracker: whether anything of this generation was shown
    WeakPtrFactory<GenerationJob> weakFactory_{this};  // last
};

void PredictorViewModel::JobDeleter::operator()(GenerationJob* job) const {
    delete job;
}

void PredictorViewModel::retireGenerationJob(const GenerationJob* job) {
    MURMURELLE_CHECK_THREAD(thread_);
    std::erase_if(jobs_, [job](const auto& held) { return held.get() == job; });
}

void PredictorViewModel::startGenerationJob(GenerationJobInputs inputs) {
    MURMURELLE_CHECK_THREAD(thread_);
    auto task = GenerationTask::make();
    planner_.setCurrentTask(task);
    lastJob_ = inputs;
    ++jobsStarted_;
    // Started as a job of its own, after the prediction that made it has returned.
    auto& job = *jobs_.emplace_back(new GenerationJob(*this, std::move(inputs), std::move(task)));
    main_.post(bindWeak(&GenerationJob::start, job.weakPtr()));
}

}  // namespace murmurelle
