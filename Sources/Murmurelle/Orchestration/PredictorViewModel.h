#pragma once

#include "Murmurelle/Runtime/CompletionCache.h"
#include "Murmurelle/Runtime/GenerationPlanner.h"
#include "Murmurelle/Runtime/ModelRuntime.h"
#include "MurmurelleAX/AXSnapshot.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleCore/GenerationToken.h"
#include "MurmurelleCore/LifecycleEndReason.h"
#include "MurmurelleCore/SuggestionPolicyEngine.h"
#include "MurmurelleCore/SuggestionSource.h"
#include "MurmurellePersonalization/LearnedLexicon.h"
#include "MurmurellePersonalization/NgramModel.h"
#include "MurmurellePersonalization/TypingHistoryEntry.h"
#include "MurmurelleTyping/PrefixCorrector.h"
#include "MurmurelleTyping/TypoDetector.h"
#include "MurmurelleTyping/WordCompleter.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace murmurelle {

class TypingHistoryStore;

// What the predictor stands on; the composition root gives the real pieces, tests scripted ones.
struct PredictorParts {
    Executor& main;
    Executor& ngramQueue;
    const Clock& clock;
    const Environment& environment;
    SpellChecker& spellChecker;
    const LanguageRecognizer& recognizer;
    const MidWordPolicy& midWordPolicy;
    GpuGate& gpuGate;
    std::shared_ptr<SuggestionEngine> engine;  // the composition root hands the one on llama.cpp
    // Where the model files llama.cpp refused are remembered across launches; none: every launch tries them.
    std::optional<std::filesystem::path> loadRefusals{};
};

// Everything one generation job is handed when a prediction goes to the model.
struct GenerationJobInputs {
    GenerationTaskHandle detached;
    std::string correctedTail;
    std::string basePreamble;
    float strength = 0;
    // The history the few-shot examples are drawn from, newest first; ranked away from the main thread.
    std::shared_ptr<const std::vector<TypingHistoryEntry>> history;
    std::string userTail;
    std::string prefix;
    std::string contextPrefix;
    std::string customInstructions;
    std::optional<AXSnapshot> snapshot;
    std::int64_t maxTokens = 0;
    std::int64_t maxWords = 0;
    std::optional<std::string> language;
    GenerationToken token;
    bool instructionModel = false;
    std::string systemMessage;
    std::string baseSystem;
    std::string trimmedInstructions;
    std::string trimmedContext;
    std::string fieldContext;
    std::string afterCursor;
    bool escalate = false;
    bool longGhost = false;
    std::string instantGhost;
    SuggestionSource instantSource = SuggestionSource::none;
};

// Turns each text before the caret into one published suggestion: the instant ghost, a cached
// completion, or a generation by the model. Main thread only.
class PredictorViewModel final {
public:
    struct Loading {
        double progress = 0;
        bool operator==(const Loading&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    using LoadState = std::variant<Loading, Failed, Idle, Ready>;

    static constexpr std::size_t tailLimit = 2048;
    static constexpr float cacheShowFloor = 0.55f;

    PredictorViewModel(const std::string& ggufModelID, PredictorParts parts);
    // Stops the generation under way: nobody will read it, and the engine it runs on waits for it
    // before it can close.
    ~PredictorViewModel();
    PredictorViewModel(const PredictorViewModel&) = delete;
    PredictorViewModel& operator=(const PredictorViewModel&) = delete;

    Observable<LoadState> loadState{Idle{}};
    Observable<std::string> suggestion;
    Observable<std::string> predictedForPrefix;
    Observable<std::optional<std::int64_t>> ttftMillis;
    Observable<std::optional<double>> tokensPerSecond;
    Observable<std::optional<std::string>> lastError;
    Observable<SuggestionSource> suggestionSource{SuggestionSource::none};

    void predict(const std::string& prefix, const std::string& contextPrefix, const std::string& customInstructions,
                 const std::optional<AXSnapshot>& axSnapshot);
    void cancel(LifecycleEndReason reason);
    void cancel() { cancel(LifecycleEndReason::of(LifecycleEndReason::Kind::focusChange)); }
    void clearPredictCache() { cache_.clearPredictCache(); }

    static bool shouldClearStaleGhost(bool emittedGhost, std::string_view instantGhost,
                                      std::string_view displayedSuggestion);
    static bool isNextWordStub(std::string_view userTail, std::string_view ghost);
    static bool isMidWordStub(std::string_view userTail, std::string_view ghost);

    bool isModelReady() const { return runtime_->canGenerate(); }

    std::int64_t maxTokens() const { return maxTokens_; }
    void setMaxTokens(std::int64_t value) { maxTokens_ = value; }
    std::int64_t maxWords() const { return maxWords_; }
    // Every assignment, even of the same value, reaches the policy.
    void setMaxWords(std::int64_t value);
    float personalizationStrength() const { return personalizationStrength_; }
    void setPersonalizationStrength(float value) { personalizationStrength_ = value; }
    bool prefixCorrectionEnabled() const { return prefixCorrectionEnabled_; }
    void setPrefixCorrectionEnabled(bool value) { prefixCorrectionEnabled_ = value; }
    TypingHistoryStore* history() const { return history_; }
    void setHistory(TypingHistoryStore* store) { history_ = store; }
    const std::string& modelId() const { return modelId_; }
    void setModelId(std::string id) { modelId_ = std::move(id); }
    const std::string& ggufModelID() const { return ggufModelID_; }
    const std::optional<std::string>& lastDetectedLanguage() const { return lastDetectedLanguage_; }
    const std::vector<TypingHistoryEntry>& historySnapshot() const { return *historySnapshot_; }
    void setHistorySnapshot(std::vector<TypingHistoryEntry> entries) {
        historySnapshot_ = std::make_shared<const Snapshot>(std::move(entries));
        learnFromSnapshot();
    }
    void setLearnedLexicon(LearnedLexicon lexicon) { learnedLexicon_ = std::move(lexicon); }

    ModelRuntime& runtime() { return *runtime_; }
    CompletionCache& cache() { return cache_; }
    GenerationPlanner& planner() { return planner_; }
    SuggestionPolicyEngine& policy() { return policy_; }
    NgramModel& ngramModel() { return ngramModel_; }
    TypoDetector& typoDetector() { return typoDetector_; }

    // The suggestion model: the identifier becomes the given one unless the engine is already loaded.
    void configureInitialGGUF(const std::string& ggufModelID);
    // Rebuilds the personal data from the history's entries (oldest first); `done` on the main thread.
    void rebuildPersonalization(std::vector<TypingHistoryEntry> entries, UniqueFunction<void()> done);
    // Adds one entry the history stored under the history's `generation`; dropped once a clear was
    // asked for since. `done` on the main thread.
    void ingestAccepted(TypingHistoryEntry entry, std::uint64_t generation, UniqueFunction<void()> done);
    // The entry as the engine's corpus and the n-gram table read it: its context, a space, its text.
    static std::string corpusString(const TypingHistoryEntry& entry);
    static constexpr std::size_t ingestedSnapshotLimit = 200;
    // Made off the main thread, with the prose the instant route searches: a rebuild, an ingest or a new
    // snapshot hands them over a moment later.
    const LearnedLexicon& learnedLexicon() const { return learnedLexicon_; }
    // After the suggestion model's file arrived: reloads the engine unless it is loaded.
    void reloadAfterDownload(UniqueFunction<void()> done);

    // The personal data lacks part of the history: it was never built with the model's tokenizer, or
    // an entry came while the model was away. A load then needs the whole history again; otherwise
    // the engine is handed the corpus the predictor holds (`handCorpusToEngine`).
    bool personalizationNeedsHistory() const { return personalizationNeedsHistory_; }
    void handCorpusToEngine(UniqueFunction<void()> done);

    // Whether `loadModel` would load: from `Idle`, or after a failure once the model's file changed.
    bool isLoadWorthTrying() const;
    // The suggestion model's warmth; each `done` runs on the main thread once the runtime answered.
    // Loads only when `isLoadWorthTrying`; the outcome is in `loadState` and `lastError`.
    void loadModel(UniqueFunction<void()> done = nullptr);
    // Stops the running generation, frees the engine and forgets every completion.
    void unloadModel(UniqueFunction<void()> done = nullptr);
    // Another catalogue row: the shown ghost and the completions go, the engine reloads from that row's
    // file and gets the personal corpus again. Nothing for the current row.
    void swapGGUF(const std::string& ggufModelID, UniqueFunction<void()> done = nullptr);
    // A few more words continuing the committed text and the ghost left after it; nothing when the
    // engine is not ready, the job was cancelled or nothing usable came. `done` on the main thread.
    void extendGhost(const std::string& committedText, const std::string& currentRemainder, std::int64_t maxWords,
                     CancelToken cancel, UniqueFunction<void(std::optional<std::string>)> done);

    // The inputs of the last generation job started, and how many were started.
    const std::optional<GenerationJobInputs>& lastGenerationJob() const { return lastJob_; }
    int generationJobsStarted() const { return jobsStarted_; }
    // The jobs whose last step has not run yet.
    std::size_t generationJobsUnderWay() const { return jobs_.size(); }
    // The request the last generation job built, once it got that far.
    const std::optional<PredictRequest>& lastGenerationRequest() const { return lastRequest_; }

private:
    class GenerationJob;
    struct JobDeleter {
        void operator()(GenerationJob* job) const;
    };

    // The steps of `predict`, in the order it takes them.
    struct InstantGhost {
        std::string text;
        SuggestionSource source = SuggestionSource::none;
    };
    struct GenerationModes {
        bool escalate = false;
        bool longGhost = false;
    };
    struct ModelRouteInputs {
        const std::string& prefix;
        const std::string& tail;
        const std::string& contextPrefix;
        const std::string& customInstructions;
        const std::optional<AXSnapshot>& axSnapshot;
        const InstantGhost& instant;
        GenerationModes modes;
    };
    void updateContextFingerprint(const std::optional<AXSnapshot>& axSnapshot);
    void adoptCarriedGhost();
    InstantGhost showInstantGhost(const std::string& prefix, const std::string& tail);
    GenerationModes generationModes(const std::string& tail, bool noInstantGhost) const;
    void startModelRoute(const ModelRouteInputs& in);
    static std::vector<TypingHistoryEntry> examplesPool(const std::vector<TypingHistoryEntry>& history);

    void startGenerationJob(GenerationJobInputs inputs);
    void retireGenerationJob(const GenerationJob* job);
    bool historyClearedSince(std::uint64_t generation) const;
    void learnFromSnapshot();
    // The engine's texts of the snapshot, oldest first or as it stands, made on the n-gram queue; `then`
    // runs on the main thread with two copies of them (the engine's, the table's), in the order of the calls.
    void corpusOfSnapshot(bool oldestFirst,
                          UniqueFunction<void(std::vector<std::string> engine, std::vector<std::string> table)> then);
    void ingestTokens(std::shared_ptr<const CompanionModelContainer> container, std::vector<std::string> texts,
                      std::uint64_t generation, UniqueFunction<void()> done);
    bool showFromCaches(const std::string& prefix, const std::string& tail);

    Executor& main_;
    const Clock& clock_;
    const Environment& environment_;
    GenerationPlanner planner_;
    CompletionCache cache_;
    std::string modelId_{ModelRuntime::defaultCompanionModelId};
    std::optional<std::string> lastDetectedLanguage_;
    std::int64_t maxTokens_ = 10;
    std::int64_t maxWords_ = 6;
    float personalizationStrength_ = 0;
    bool prefixCorrectionEnabled_ = true;
    TypoDetector typoDetector_;
    PrefixCorrector prefixCorrector_;
    TypingHistoryStore* history_ = nullptr;
    NgramModel ngramModel_;
    WordCompleter wordCompleter_;
    SuggestionPolicyEngine policy_;
    using Snapshot = std::vector<TypingHistoryEntry>;
    // Newest first. Never changed in place: a new one replaces it, so the queue that learns from it, or
    // makes the engine's texts of it, shares it instead of copying megabytes on the main thread.
    std::shared_ptr<const Snapshot> historySnapshot_ = std::make_shared<const Snapshot>();
    bool personalizationNeedsHistory_ = true;
    LearnedLexicon learnedLexicon_;
    Executor& ngramQueue_;           // where the lexicon is built, beside the n-gram table's counts
    CancelToken namesBuild_;         // the newest build's, of the lexicon and the searched prose
    std::uint64_t namesBuilds_ = 0;  // a build whose number is not the newest is dropped when it lands
    std::string ggufModelID_;
    const LanguageRecognizer& recognizer_;
    std::unique_ptr<ModelRuntime> runtime_;
    std::optional<GenerationJobInputs> lastJob_;
    int jobsStarted_ = 0;
    std::optional<PredictRequest> lastRequest_;
    // The generation jobs whose last step has not run yet; each reaches the members above while it lives.
    std::vector<std::unique_ptr<GenerationJob, JobDeleter>> jobs_;
    ThreadChecker thread_;  // the main thread's
    Lifetime lifetime_;     // last: the jobs and the model replies check it before touching the predictor
};

}  // namespace murmurelle
