#pragma once

#include "Murmurelle/Runtime/SuggestionEngine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace murmurelle {

// The companion model, used only to turn history texts into token ids for the personal n-gram table.
// It stands for a model of the same family in another format, so its tokenizer is the suggestion
// model's own vocabulary: the ids come from the suggestion engine, in the order of its queue.
class CompanionModelContainer {
public:
    CompanionModelContainer(std::string modelId, std::string revision, std::shared_ptr<SuggestionEngine> engine)
        : modelId_(std::move(modelId)), revision_(std::move(revision)), engine_(std::move(engine)) {}

    const std::string& modelId() const { return modelId_; }
    const std::string& revision() const { return revision_; }

    // The ids of `text`, as the n-gram table counts them; no control token is ever parsed in it.
    void tokenize(std::string text, Executor& caller, UniqueFunction<void(std::vector<std::int64_t>)> done) const {
        engine_->tokenize(std::move(text), caller, [done = std::move(done)](std::vector<LlamaToken> ids) mutable {
            done(std::vector<std::int64_t>(ids.begin(), ids.end()));
        });
    }

    // Makes the container for `modelId` once the engine's vocabulary answers; nothing (without an
    // event) when it does not, as when no model is loaded.
    static void load(std::string modelId, std::string revision, std::shared_ptr<SuggestionEngine> engine,
                     Executor& caller, UniqueFunction<void(std::shared_ptr<const CompanionModelContainer>)> done) {
        SuggestionEngine& vocabulary = *engine;
        vocabulary.tokenize("a", caller,
                            [modelId = std::move(modelId), revision = std::move(revision), engine = std::move(engine),
                             done = std::move(done)](std::vector<LlamaToken> probe) mutable {
                                if (probe.empty()) {
                                    done(nullptr);
                                    return;
                                }
                                done(std::make_shared<const CompanionModelContainer>(
                                    std::move(modelId), std::move(revision), std::move(engine)));
                            });
    }

private:
    std::string modelId_;
    std::string revision_;
    std::shared_ptr<SuggestionEngine> engine_;
};

}  // namespace murmurelle
