#pragma once

#include "Murmurelle/Runtime/TranslationEngine.h"

#include "MurmurelleLlama/LlamaEngine.h"

namespace murmurelle {

// The instruction model's own LlamaEngine, apart from the suggestion engine: it never gets a personal
// corpus.
class LlamaTranslationEngine final : public TranslationEngine {
public:
    explicit LlamaTranslationEngine(const Clock& clock, const Environment& environment);

    void load(std::string modelPath, std::uint32_t contextTokens, std::int32_t threads, Executor& caller,
              UniqueFunction<void(bool)> done) override;
    void unload(Executor& caller, UniqueFunction<void()> done) override;
    // The prompt's text counted as plain text: a control token counts as the several tokens of its
    // spelling rather than one, so the count errs high, never low.
    void countPromptTokens(PromptText prompt, Executor& caller, UniqueFunction<void(std::size_t)> done) override;
    void generate(PromptText prompt, int maxTokens, LlamaSampling sampling, LlamaTokenCallback onToken,
                  Executor& caller, UniqueFunction<void(GenerationOutcome)> done) override;

    LlamaEngine& engine() { return engine_; }

private:
    LlamaEngine engine_;
};

}  // namespace murmurelle
