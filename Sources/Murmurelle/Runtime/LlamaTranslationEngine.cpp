/*
 * Forwards loading, unloading, counting and generation to an owned `LlamaEngine`, which gets the
 * caller's executor and completion callback each time. The work differs from plain forwarding in
 * two places: prompts are flattened before counting, and generation supplies its own cancel token.
 */
#include "Murmurelle/Runtime/LlamaTranslationEngine.h"

#include <utility>

namespace murmurelle {

LlamaTranslationEngine::LlamaTranslationEngine(const Clock& clock, const Environment& environment)
    : engine_(clock, environment) {}

void LlamaTranslationEngine::load(std::string modelPath, std::uint32_t contextTokens, std::int32_t threads,
                                  Executor& caller, UniqueFunction<void(bool)> done) {
    engine_.load(std::move(modelPath), contextTokens, threads, caller, std::move(done));
}

void LlamaTranslationEngine::unload(Executor& caller, UniqueFunction<void()> done) {
    engine_.unload(caller, std::move(done));
}

void LlamaTranslationEngine::countPromptTokens(PromptText prompt, Executor& caller,
                                               UniqueFunction<void(std::size_t)> done) {
    // The count includes the BOS token as well as the flattened text.
    engine_.countTokensWithBOS(prompt.flattened(), caller, std::move(done));
}

void LlamaTranslationEngine::generate(PromptText prompt, int maxTokens, LlamaSampling sampling,
                                      LlamaTokenCallback onToken, Executor& caller,
                                      UniqueFunction<void(GenerationOutcome)> done) {
    // This interface takes no cancel token, so a fresh one is passed that no caller holds.
    engine_.generate(std::move(prompt), maxTokens, std::move(sampling), CancelToken{}, std::move(onToken), caller,
                     std::move(done));
}

}  // namespace murmurelle
