#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleLlama/GenerationOutcome.h"
#include "MurmurelleLlama/LlamaSampling.h"
#include "MurmurelleLlama/LlamaTokenCallback.h"
#include "MurmurellePromptText/PromptText.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace murmurelle {

// What the translation runtime asks of its engine: the instruction model's side of a LlamaEngine, behind
// an interface so that tests can script what the model says. Calls run one at a time in call order;
// each `done` is posted to `caller`.
class TranslationEngine {
public:
    virtual ~TranslationEngine() = default;

    virtual void load(std::string modelPath, std::uint32_t contextTokens, std::int32_t threads, Executor& caller,
                      UniqueFunction<void(bool)> done) = 0;
    virtual void unload(Executor& caller, UniqueFunction<void()> done) = 0;
    // How many tokens the prompt takes with the loaded vocabulary, never fewer than the engine will feed.
    virtual void countPromptTokens(PromptText prompt, Executor& caller, UniqueFunction<void(std::size_t)> done) = 0;
    // Greedy or sampled continuation; `onToken` runs on the engine's own thread, false stops.
    virtual void generate(PromptText prompt, int maxTokens, LlamaSampling sampling, LlamaTokenCallback onToken,
                          Executor& caller, UniqueFunction<void(GenerationOutcome)> done) = 0;
};

}  // namespace murmurelle
