/*
 * Runs prompts through a real session on a tiny model and keeps what comes back. A LoadedSession
 * loads its model in the constructor, so generate can be called at once; it gathers the callback's
 * pieces in order, then adds the metrics and end from the outcome. The fixture folder comes from
 * an environment variable.
 */
#include "LlamaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace murmurelle::testing {

std::filesystem::path tinyModelPath() {
    const char* fixtures = std::getenv("MURMURELLE_FIXTURES");
    EXPECT_NE(fixtures, nullptr) << "ctest sets MURMURELLE_FIXTURES for every test";
    // The expectation above records a failure without stopping, so a missing variable falls back
    // to the working directory instead of building a path from null.
    return std::filesystem::path(fixtures ? fixtures : ".") / "tiny-llama.gguf";
}

std::filesystem::path scratchPath(const std::string& name) {
    return std::filesystem::path(std::getenv("HOME")) / name;
}

LlamaSampling greedy() {
    return LlamaSampling{};
}

PromptText outsidePrompt(const std::string& text) {
    return PromptText().outside(text);
}

std::string Generated::text() const {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
}

LoadedSession::LoadedSession(std::uint32_t contextTokens, const std::filesystem::path& model)
    : session_(Clock::system(), environment_) {
    EXPECT_TRUE(session_.load(model.string(), contextTokens, 2)) << model;
}

Generated LoadedSession::generate(const PromptText& prompt, int maxTokens, const LlamaSampling& sampling,
                                  const CancelToken& cancel) {
    Generated out;
    // The view is copied into a string of its own, so the pieces outlive the call.
    LlamaTokenCallback onToken = [&out](std::string_view piece) {
        out.pieces.emplace_back(piece);
        return true;
    };
    const GenerationOutcome outcome = session_.generate(prompt, maxTokens, sampling, cancel, onToken);
    out.metrics = outcome.metrics;
    out.end = outcome.end;
    return out;
}

}  // namespace murmurelle::testing
