#pragma once

#include "MurmurelleBase/CancelToken.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleLlama/GenerationOutcome.h"
#include "MurmurelleLlama/LlamaSampling.h"
#include "MurmurelleLlama/LlamaToken.h"
#include "MurmurelleLlama/LlamaTokenCallback.h"
#include "MurmurellePromptText/PromptText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// What the model runtime asks of the engine behind suggestions: a model loaded on a serial executor of
// its own, one operation at a time, with each completion posted to `caller`. LlamaSuggestionEngine is
// the one the application runs; tests give the runtime a scripted one.
class SuggestionEngine {
public:
    virtual ~SuggestionEngine() = default;

    virtual void load(std::string modelPath, std::uint32_t contextTokens, std::optional<std::int32_t> threads,
                      Executor& caller, UniqueFunction<void(bool)> done) = 0;
    virtual void unload(Executor& caller, UniqueFunction<void()> done) = 0;
    virtual void setCorpus(std::vector<std::string> texts, Executor& caller, UniqueFunction<void()> done) = 0;
    // `onToken` runs on the engine's executor, never on `caller`.
    virtual void generate(PromptText prompt, int maxTokens, LlamaSampling sampling, CancelToken cancel,
                          LlamaTokenCallback onToken, Executor& caller,
                          UniqueFunction<void(GenerationOutcome)> done) = 0;
    // The ids of a text in the loaded model's vocabulary; none without a model.
    virtual void tokenize(std::string text, Executor& caller, UniqueFunction<void(std::vector<LlamaToken>)> done) = 0;
};

}  // namespace murmurelle
