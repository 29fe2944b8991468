#pragma once

#include "MurmurelleBase/CancelToken.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleLlama/GenerationOutcome.h"
#include "MurmurelleLlama/LlamaCorpusNgram.h"
#include "MurmurelleLlama/LlamaCorpusSuffixArray.h"
#include "MurmurelleLlama/LlamaSampling.h"
#include "MurmurelleLlama/LlamaTokenCallback.h"
#include "MurmurelleLlama/Private/LlamaKVSlots.h"
#include "MurmurelleLlama/Private/LlamaModel.h"
#include "MurmurellePromptText/PromptText.h"

#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// What a generation reads and changes: the model, the slots of its KV cache, and the corpus indexes.
struct LlamaGenerationState {
    LlamaModel& model;
    LlamaKVSlots& slots;
    const LlamaCorpusNgram& corpusNgram;
    const LlamaCorpusSuffixArray& corpusSuffixArray;
};

// One generation: fit the prompt to the context, heal the partial word, reuse the cached prefix,
// then sample token by token. Runs synchronously on the engine's queue.
class LlamaGenerator {
public:
    LlamaGenerator(LlamaGenerationState state, const Clock& clock, const Environment& environment);

    GenerationOutcome run(const PromptText& prompt, int maxTokens, const LlamaSampling& sampling,
                          const CancelToken& cancel, LlamaTokenCallback& onToken);

    // The most prompt tokens a generation of `maxTokens` keeps in a context of `nCtx`.
    static std::size_t promptBudget(std::int32_t nCtx, int maxTokens);
    // Cuts `tokens` to `budget`, keeping the `openingCount` control tokens that open the prompt (at most
    // half of the budget) and then the prompt's tail. Text of the opening is never kept without the rest
    // of its instructions. False when nothing was cut.
    static bool fitToBudget(std::vector<LlamaToken>& tokens, std::size_t budget, std::size_t openingCount);

private:
    std::string heal(std::vector<LlamaToken>& tokens, const LlamaSampling& sampling);
    void trace(const std::vector<LlamaToken>& tokens, const std::string& remainingHeal) const;
    std::size_t reuseCache(const std::vector<LlamaToken>& tokens, bool truncated);
    void makeRoom(std::size_t cellsNeeded);
    bool prefill(std::vector<LlamaToken>& tokens, std::size_t reuse);
    bool decodeOne(LlamaToken token);

    LlamaKVSlots::Slot& slot() { return state_.slots[slotIndex_]; }

    LlamaGenerationState state_;
    std::size_t slotIndex_ = 0;  // the slot this generation decodes in
    const Clock& clock_;
    const Environment& environment_;
};

}  // namespace murmurelle
