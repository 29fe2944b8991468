#pragma once

#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/UniqueFunction.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

class NgramModel;
class TypingHistoryStore;

// Text to the token ids of the tokenizer that the model's tag names. It runs on the caller's executor.
using NgramTokenize = std::function<std::vector<std::int64_t>(std::string_view text)>;

// The two ways the history feeds the n-gram model.
struct NgramBuilder {
    // Empties the model, sets its tag, then ingests every history entry, oldest first. `done` runs on
    // `caller` once the last entry is counted. The model must outlive the call's completion.
    static void rebuild(NgramModel& model, TypingHistoryStore& history, std::string tokenizerTag,
                        NgramTokenize tokenize, Executor& caller, UniqueFunction<void()> done = nullptr);
    // Ingests one entry's text.
    static void ingest(const TypingHistoryEntry& entry, NgramModel& into, const NgramTokenize& tokenize,
                       Executor& caller, UniqueFunction<void()> done = nullptr);
};

}  // namespace murmurelle
