#pragma once

#include "MurmurelleBase/CancelToken.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleLlama/GenerationOutcome.h"
#include "MurmurelleLlama/LlamaCorpusNgram.h"
#include "MurmurelleLlama/LlamaCorpusSuffixArray.h"
#include "MurmurelleLlama/LlamaProbes.h"
#include "MurmurelleLlama/LlamaSampling.h"
#include "MurmurelleLlama/LlamaTokenCallback.h"
#include "MurmurelleLlama/Private/LlamaKVSlots.h"
#include "MurmurelleLlama/Private/LlamaModel.h"
#include "MurmurellePromptText/PromptText.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// Everything a LlamaEngine holds, with its operations as plain calls. Not thread-safe: the engine runs
// it on its own queue, one operation at a time. Outside text (the user's history, texts to count or
// score) is tokenized without control-token parsing, so it can never spell a control token.
class LlamaSession {
public:
    LlamaSession(const Clock& clock, const Environment& environment);

    bool load(const std::string& modelPath, std::uint32_t contextTokens, std::optional<std::int32_t> threads);
    void unload();

    bool isReady() const { return model_.isLoaded(); }
    // What the last generation's slot holds.
    std::size_t cachedTokenCount() const { return kvSlots_.live().tokens.size(); }
    const std::optional<std::string>& modelPath() const { return model_.loadedPath(); }
    const std::vector<LlamaToken>& kvTokens() const { return kvSlots_.live().tokens; }
    const LlamaKVSlots& kvSlots() const { return kvSlots_; }

    std::size_t countTokens(std::string_view text) const;
    std::size_t countTokensWithBOS(std::string_view text) const;
    std::optional<LlamaSequenceScore> sequenceLogProb(std::string_view context, std::string_view continuation);

    // Once `cancel` is set the indexes are left empty.
    void setCorpus(const std::vector<std::string>& texts, const CancelToken& cancel = {});
    bool hasCorpus() const { return !corpusNgram_.isEmpty(); }
    LlamaCorpusSuffixArray::Match suffixArrayCandidates(std::span<const LlamaToken> after) const;
    std::vector<LlamaToken> tokenizeForCorpus(std::string_view text) const;
    LlamaPromotionProbe probePromotion(std::string_view prefix, std::int64_t matchLen, std::int64_t minCount,
                                       float share) const;

    GenerationOutcome generate(const PromptText& prompt, int maxTokens, const LlamaSampling& sampling,
                               const CancelToken& cancel, LlamaTokenCallback& onToken);

    LlamaModel& model() { return model_; }
    const LlamaCorpusNgram& corpusNgram() const { return corpusNgram_; }
    const LlamaCorpusSuffixArray& corpusSuffixArray() const { return corpusSuffixArray_; }

private:
    // Before every decode: see LlamaModel::fileChanged. False when no model is left.
    bool reloadIfModelFileChanged();

    const Clock& clock_;
    const Environment& environment_;
    LlamaModel model_;
    LlamaKVSlots kvSlots_;
    LlamaCorpusNgram corpusNgram_;
    LlamaCorpusSuffixArray corpusSuffixArray_;
};

}  // namespace murmurelle
