#pragma once

#include "MurmurelleCore/ChunkVerdict.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// Turns the text a suggestion generation has produced so far into the ghost that may be shown: it
// cleans it, cuts it at the first sentence end and at the word limit, rejects repeats of the user,
// degenerate text and echoes of the prompt, and says whether the generation has said enough. It keeps
// nothing between calls: every token re-filters the whole text, so a later token can turn a rejection
// into a ghost and back.
struct ChunkFilter {
    ChunkFilter() = delete;

    enum class DropReason { degenerate, instructionEcho, contextEcho };

    // emit comes without a drop reason; reset and dropKeepGenerating come with both flags false, and
    // only dropKeepGenerating has a reason.
    struct Result {
        ChunkVerdict verdict = ChunkVerdict::dropKeepGenerating();
        std::optional<DropReason> drop;
        bool sentenceComplete = false;
        bool reachedWordCap = false;  // enough finished words: the generation may stop

        bool operator==(const Result&) const = default;
    };

    // `userTail` is the user's text before the caret; `caretAfterSpace` says whether the text the
    // model continues ends in a space or a tab; `contextPreamble` is the prompt's context, may be empty.
    static Result filterChunk(std::string_view accumulated, std::string_view userTail, bool caretAfterSpace,
                              std::int64_t maxWords, std::string_view contextPreamble);

    // Without trailing words that end in an apostrophe or a hyphen: a dangling elision ("l'") or an
    // unfinished compound ("peut-").
    static std::string stripTrailingDanglingElision(std::string_view text);
};

}  // namespace murmurelle
