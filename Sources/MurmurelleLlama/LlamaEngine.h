#pragma once

#include "MurmurelleBase/CancelToken.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/SequenceBound.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleLlama/GenerationOutcome.h"
#include "MurmurelleLlama/LlamaCorpusSuffixArray.h"
#include "MurmurelleLlama/LlamaProbes.h"
#include "MurmurelleLlama/LlamaSampling.h"
#include "MurmurelleLlama/LlamaToken.h"
#include "MurmurelleLlama/LlamaTokenCallback.h"
#include "MurmurellePromptText/PromptText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

class LlamaSession;

// One loaded model and its context behind a serial queue of its own. Every operation runs there, one at a
// time, in the order of the calls; a generation holds the queue until it ends, so a later load, unload or
// corpus change waits for it. Every method may be called from any thread; `done` is posted back to
// `caller`, never run inside the call, and may be empty when the caller does not wait.
class LlamaEngine {
public:
    template <class R>
    using Completion = UniqueFunction<void(R)>;
    using PromotionProbe = LlamaPromotionProbe;

    // The clock and the environment must outlive the engine.
    explicit LlamaEngine(const Clock& clock, const Environment& environment);
    // Drops what is still queued (a corpus being indexed stops short; every reply then has nobody to
    // answer), frees the context and then the model on the queue, and joins it.
    ~LlamaEngine();
    LlamaEngine(const LlamaEngine&) = delete;
    LlamaEngine& operator=(const LlamaEngine&) = delete;

    // True at once when `modelPath` is loaded already (the KV cache stays). No thread count: half the
    // processors the process may use, and fewer for a generation beside busy programs: as many as they
    // leave idle.
    void load(std::string modelPath, std::uint32_t contextTokens, std::optional<std::int32_t> threads, Executor& caller,
              Completion<bool> done);
    void unload(Executor& caller, UniqueFunction<void()> done);
    // Indexes the user's texts with the loaded vocabulary for the boosts; without a model, clears them.
    // A later call, or the engine's end, stops the indexing under way and leaves the indexes empty.
    void setCorpus(std::vector<std::string> texts, Executor& caller, UniqueFunction<void()> done);

    // Continues `prompt` on the queue; `onToken` runs there for each token and false stops. `cancel` is
    // checked before every token and inside the decoding of the prompt.
    void generate(PromptText prompt, int maxTokens, LlamaSampling sampling, CancelToken cancel,
                  LlamaTokenCallback onToken, Executor& caller, Completion<GenerationOutcome> done);

    // Probes, offered for tools and tests. Their texts are outside text: never parsed for control tokens.
    void isReady(Executor& caller, Completion<bool> done);
    void cachedTokenCount(Executor& caller, Completion<std::size_t> done);
    void modelPath(Executor& caller, Completion<std::optional<std::string>> done);
    void countTokens(std::string text, Executor& caller, Completion<std::size_t> done);
    void countTokensWithBOS(std::string text, Executor& caller, Completion<std::size_t> done);
    void sequenceLogProb(std::string context, std::string continuation, Executor& caller,
                         Completion<std::optional<LlamaSequenceScore>> done);
    void hasCorpus(Executor& caller, Completion<bool> done);
    void suffixArrayCandidates(std::vector<LlamaToken> after, Executor& caller,
                               Completion<LlamaCorpusSuffixArray::Match> done);
    void tokenizeForCorpus(std::string text, Executor& caller, Completion<std::vector<LlamaToken>> done);
    void probePromotion(std::string prefix, std::int64_t matchLen, std::int64_t minCount, float share, Executor& caller,
                        Completion<PromotionProbe> done);

private:
    template <class R, class Work>
    void run(Executor& caller, Completion<R> done, Work work);
    template <class Work>
    void runVoid(Executor& caller, UniqueFunction<void()> done, Work work);

    CancelToken ending_;  // set by the destructor: the queued operations are skipped
    std::mutex corpusMutex_;
    CancelToken corpusCancel_;  // the newest corpus's; under corpusMutex_
    SerialQueue queue_;
    // Made, used and freed on queue_ (llama.cpp's context and model with it); last, so that its end is
    // posted before the queue runs what is left and joins.
    SequenceBound<LlamaSession> session_;
};

}  // namespace murmurelle
