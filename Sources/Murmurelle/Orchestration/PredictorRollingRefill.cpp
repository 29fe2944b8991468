#include "Murmurelle/Orchestration/PredictorViewModel.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/Log.h"

namespace murmurelle {

namespace {

constexpr std::size_t modelTailLimit = 1024;

}  // namespace

void PredictorViewModel::extendGhost(const std::string& committedText, const std::string& currentRemainder,
                                     std::int64_t maxWords, CancelToken cancel,
                                     UniqueFunction<void(std::optional<std::string>)> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    const std::string full = committedText + currentRemainder;
    std::string tail(text::graphemeSuffix(full, tailLimit));
    // Where the user's own prose goes on from here, the model is not asked: the history's next words
    // come as the instant ghost once the user reaches them. A model's words, which on a busy machine
    // arrive only as the user nears the join, would otherwise stand where the history's belong.
    if (policy_.historyGoesOn(tail, *historySnapshot_)) {
        main_.post([done = std::move(done)]() mutable { done(std::nullopt); });
        return;
    }
    if (!isModelReady() || maxWords <= 0) {
        main_.post([done = std::move(done)]() mutable { done(std::nullopt); });
        return;
    }
    if (auto language = ModelRuntime::detectLanguage(tail, recognizer_)) lastDetectedLanguage_ = std::move(language);
    if (prefixCorrectionEnabled_) tail = prefixCorrector_.correctedPrefix(tail, lastDetectedLanguage_);
    const std::string system = ModelRuntime::buildSystemPrompt(lastDetectedLanguage_);
    const std::string modelTail(text::graphemeSuffix(tail, modelTailLimit));

    PredictRequest request;
    request.prefix = full;
    request.personalizationStrength = 0;
    request.maxTokens = maxTokens_;
    request.maxWords = maxWords;
    request.detectedLanguage = lastDetectedLanguage_;
    // The generation under way keeps its turn: a refill does not advance the planner.
    request.token = GenerationToken{planner_.currentGeneration()};
    request.userTail = tail;
    request.llmTail = modelTail;
    request.basePromptText = modelTail;
    const std::string model = text::lowercased(modelId_);
    request.isInstructModel = model.find("-it") != std::string::npos || model.find("instruct") != std::string::npos;
    request.systemMessage = system;
    request.baseSystem = system;

    runtime_->extendGhost(std::move(request), maxWords, std::move(cancel),
                          [done = std::move(done)](std::optional<std::string> text) mutable {
                              if (!text || text->empty()) return done(std::nullopt);
                              Log::info(LogModule::predictor, "ghost_rolling_refill",
                                        static_cast<std::int64_t>(text::graphemeCount(*text)));
                              done(std::move(text));
                          });
}

}  // namespace murmurelle
