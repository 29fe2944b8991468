#pragma once

#include "Murmurelle/Runtime/ModelLoadRefusals.h"
#include "Murmurelle/Runtime/TranslationEngine.h"

#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleCore/InstructModel.h"
#include "MurmurelleCore/Tone.h"
#include "MurmurelleCore/TranslationTarget.h"
#include "MurmurelleLlama/GpuGate.h"
#include "MurmurelleLlama/LlamaMetrics.h"
#include "MurmurelleLlama/LlamaSampling.h"
#include "MurmurelleLlama/LlamaTokenCallback.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// How one rewrite ended. Only a generation that ended by itself, with text, is a whole rewrite:
// anything else must not replace the user's text.
struct TranslationResult {
    enum class End {
        finished,         // the model closed its answer
        tokenLimit,       // the model still had more to say when the budget ran out
        stoppedByCaller,  // `onToken` returned false
        tooLong,          // the reply and its instructions do not fit the context; nothing was generated
        cancelled,        // the engine's generation was cancelled
        failed,           // the engine could not generate (logged there)
    };
    End end = End::finished;
    LlamaMetrics metrics;
    int tokens = 0;  // pieces handed to `onToken`

    bool isComplete() const { return end == End::finished && tokens > 0; }
    bool operator==(const TranslationResult&) const = default;
};

// The instruction model behind the commit key: loaded on the first commit, kept between commits, one
// greedy generation per commit, each piece streamed to the caller. Main thread only; every `done` runs
// there, posted, never inside the call.
class TranslationRuntime {
public:
    using Completion = UniqueFunction<void(std::optional<TranslationResult>)>;

    TranslationRuntime(Executor& mainExecutor, std::unique_ptr<TranslationEngine> engine, GpuGate& gate,
                       const Environment& environment);
    ~TranslationRuntime();
    TranslationRuntime(const TranslationRuntime&) = delete;
    TranslationRuntime& operator=(const TranslationRuntime&) = delete;

    // gemma1b when MURMURELLE_IT_MODEL is exactly "gemma1b", else qwen1_5b.
    static InstructModel defaultModel(const Environment& environment);
    // MURMURELLE_IT_GGUF when set and not empty, else the model's file in the models folder; a leading "~"
    // is the home folder. Whether the file exists is left to the load.
    static std::string resolveInstructPath(InstructModel model, const Environment& environment);
    // Half the processors, at least one.
    static std::int32_t threadCount(unsigned processors);

    // Model files that failed to load are remembered in `file` and not tried again until they change.
    void rememberLoadRefusalsIn(std::filesystem::path file) { refusals_.emplace(std::move(file)); }

    // The next load uses `model`; a loaded other model is unloaded at once.
    void setModel(InstructModel model, UniqueFunction<void()> done = nullptr);
    // True once the engine holds `model()`.
    void ensureLoaded(UniqueFunction<void(bool)> done);
    // Absent when the model cannot be loaded. `maxTokens` absent: a budget from the reply's length.
    // `onToken` runs on the engine's thread with each piece and must not touch main-thread state.
    void translate(std::string text, TranslationTarget target, std::vector<std::string> examples,
                   std::optional<int> maxTokens, LlamaTokenCallback onToken, Completion done);
    void reformulate(std::string text, Tone tone, std::vector<std::string> examples, std::optional<int> maxTokens,
                     LlamaTokenCallback onToken, Completion done);
    void unload(UniqueFunction<void()> done = nullptr);

    bool ready() const { return ready_; }
    InstructModel model() const { return model_; }
    std::optional<InstructModel> loadedModel() const { return ready_ ? loadedModel_ : std::nullopt; }

    // Greedy with a light repetition penalty, nothing banned, no healing.
    static LlamaSampling sampling();

private:
    using PromptFor = UniqueFunction<PromptText(InstructModel)>;
    void run(PromptFor promptFor, std::int64_t sourceChars, std::optional<int> maxTokens, LlamaTokenCallback onToken,
             Completion done);
    void generateWhenFits(PromptText prompt, int budget, LlamaTokenCallback onToken, Completion done);
    void generate(PromptText prompt, int budget, LlamaTokenCallback onToken, Completion done);
    void load(UniqueFunction<void(bool)> done);
    void unloadEngine(UniqueFunction<void()> done);
    template <class F>
    auto guarded(F work);

    Executor& main_;
    const Environment& environment_;
    GpuGate& gate_;
    bool ready_ = false;
    std::optional<InstructModel> loadedModel_;
    std::uint64_t loadsAsked_ = 0;
    InstructModel model_;
    std::optional<ModelLoadRefusals> refusals_;
    std::optional<std::string> loadingPath_;     // the file of the load under way
    ThreadChecker thread_;                       // the main thread's
    Lifetime lifetime_;                          // replies that arrive after the runtime went are dropped
    std::unique_ptr<TranslationEngine> engine_;  // last: its thread stops before the rest goes
};

}  // namespace murmurelle
