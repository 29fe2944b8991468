/*
 * Puts one owned `LlamaEngine` behind the `SuggestionEngine` interface. Each override forwards its
 * request, moving texts and callbacks and passing the caller's executor by reference, and keeps no
 * state of its own.
 */
#pragma once

#include "Murmurelle/Runtime/SuggestionEngine.h"
#include "MurmurelleLlama/LlamaEngine.h"

namespace murmurelle {

// The suggestion engine on llama.cpp.
class LlamaSuggestionEngine final : public SuggestionEngine {
public:
    explicit LlamaSuggestionEngine(const Clock& clock, const Environment& environment) : engine_(clock, environment) {}

    // An empty `threads` goes on as it is; no default is chosen here.
    void load(std::string modelPath, std::uint32_t contextTokens, std::optional<std::int32_t> threads, Executor& caller,
              UniqueFunction<void(bool)> done) override {
        engine_.load(std::move(modelPath), contextTokens, threads, caller, std::move(done));
    }
    void unload(Executor& caller, UniqueFunction<void()> done) override { engine_.unload(caller, std::move(done)); }
    void setCorpus(std::vector<std::string> texts, Executor& caller, UniqueFunction<void()> done) override {
        engine_.setCorpus(std::move(texts), caller, std::move(done));
    }
    // The caller's cancel token goes down with the request, which is how cancelling a job can
    // reach a running generation.
    void generate(PromptText prompt, int maxTokens, LlamaSampling sampling, CancelToken cancel,
                  LlamaTokenCallback onToken, Executor& caller, UniqueFunction<void(GenerationOutcome)> done) override {
        engine_.generate(std::move(prompt), maxTokens, std::move(sampling), std::move(cancel), std::move(onToken),
                         caller, std::move(done));
    }
    // Goes through the engine's corpus tokenisation, not its prompt path.
    void tokenize(std::string text, Executor& caller, UniqueFunction<void(std::vector<LlamaToken>)> done) override {
        engine_.tokenizeForCorpus(std::move(text), caller, std::move(done));
    }

    // The reference is valid only while this object lives.
    LlamaEngine& llamaEngine() { return engine_; }

private:
    LlamaEngine engine_;
};

}  // namespace murmurelle
