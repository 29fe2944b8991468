#pragma once

#include "MurmurelleBase/CancelToken.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleLlama/Private/LlamaSession.h"
#include "MurmurellePromptText/PromptText.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace murmurelle::testing {

// The tiny model the build writes (two layers, byte-level vocabulary, random weights of seed 7).
std::filesystem::path tinyModelPath();
// A scratch file in the test program's own home.
std::filesystem::path scratchPath(const std::string& name);

// Greedy, no penalty, nothing banned: the settings under which two runs must agree token for token.
LlamaSampling greedy();

PromptText outsidePrompt(const std::string& text);

struct Generated {
    std::vector<std::string> pieces;  // what the callback received, one entry per call
    LlamaMetrics metrics;
    GenerationOutcome::End end = GenerationOutcome::End::failed;
    std::string text() const;
};

// A session on its own real clock and environment, loaded with `model` (the tiny model by default).
class LoadedSession {
public:
    explicit LoadedSession(std::uint32_t contextTokens = 128, const std::filesystem::path& model = tinyModelPath());
    LlamaSession& operator*() { return session_; }
    LlamaSession* operator->() { return &session_; }

    Generated generate(const PromptText& prompt, int maxTokens, const LlamaSampling& sampling = greedy(),
                       const CancelToken& cancel = {});

private:
    FakeEnvironment environment_;
    LlamaSession session_;
};

}  // namespace murmurelle::testing
