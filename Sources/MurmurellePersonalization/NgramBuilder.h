#pragma once

#include "MurmurellePersonalization/NgramModel.h"
#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/UniqueFunction.h"

#include <cstdint>
#include <string>
#include <vector>

namespace murmurelle {

class TypingHistoryStore;

// The two ways the history feeds the n-gram model.
struct NgramBuilder {
    // Empties the model, sets its tag, then ingests every history entry, oldest first, tokenized on the
    // model's queue. `done` runs on `caller` once the last entry is counted. The model must outlive the
    // history's answer.
    static void rebuild(NgramModel& model, TypingHistoryStore& history, std::string tokenizerTag,
                        NgramTokenize tokenize, Executor& caller, UniqueFunction<void()> done = nullptr);
    // Ingests one entry's text, tokenized on the model's queue.
    static void ingest(const TypingHistoryEntry& entry, NgramModel& into, NgramTokenize tokenize, Executor& caller,
                       UniqueFunction<void()> done = nullptr);
};

}  // namespace murmurelle
