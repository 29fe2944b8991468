#pragma once

#include "Murmurelle/Runtime/TranslationRuntime.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle::testing {

// What one commit brought back: the pieces (appended on the engine's thread, read once the answer is in)
// and the answer.
struct RecordedCommit {
    std::vector<std::string> pieces;
    bool answered = false;
    std::optional<TranslationResult> result;
};

// Translates `text` with callbacks that record into the returned commit.
inline std::shared_ptr<RecordedCommit> recordTranslation(TranslationRuntime& runtime, std::string text,
                                                         TranslationTarget target, std::optional<int> maxTokens) {
    auto commit = std::make_shared<RecordedCommit>();
    runtime.translate(
        std::move(text), target, {}, maxTokens,
        [commit](std::string_view piece) {
            commit->pieces.emplace_back(piece);
            return true;
        },
        [commit](std::optional<TranslationResult> result) {
            commit->answered = true;
            commit->result = result;
        });
    return commit;
}

}  // namespace murmurelle::testing
