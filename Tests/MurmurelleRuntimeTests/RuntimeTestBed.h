#pragma once

#include "Murmurelle/Runtime/ModelRuntime.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleTesting/FakeLanguageRecognizer.h"
#include "ScriptedMidWordPolicy.h"
#include "ScriptedSuggestionEngine.h"

#include <memory>
#include <string>

namespace murmurelle::testing {

// What a model runtime under test stands on: a manual main thread, a scripted engine, policy and
// recogniser, a gate and an environment of its own.
struct RuntimeTestBed {
    static PredictRequest request(std::string tail, std::int64_t maxTokens = 12, std::int64_t maxWords = 4) {
        PredictRequest request;
        request.userTail = tail;
        request.llmTail = tail;
        request.maxTokens = maxTokens;
        request.maxWords = maxWords;
        return request;
    }

    FakeEnvironment environment_;
    FakeClock clock_;
    ManualExecutor main_{clock_};
    ScriptedMidWordPolicy policy_;
    FakeLanguageRecognizer recognizer_;
    GpuGate gate_;
    std::shared_ptr<ScriptedSuggestionEngine> engine_ = std::make_shared<ScriptedSuggestionEngine>();
};

}  // namespace murmurelle::testing
