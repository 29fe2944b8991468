#pragma once

#include "MurmurellePersonalization/NgramSnapshot.h"

#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/SequenceBound.h"
#include "MurmurelleBase/UniqueFunction.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

class NgramCounts;

// Text to the token ids of the tokenizer that the model's tag names. Runs on the model's queue.
using NgramTokenize = std::function<std::vector<std::int64_t>(std::string_view text)>;

// The personal n-gram model: bigram and trigram counts over the token ids of the user's history texts,
// turned into next-token bonuses. Every operation runs on `queue`, one at a time, and its result is
// posted to `caller`, where `done` runs; operations may be called from any thread.
//
// The counts are made, used and destroyed on `queue`: the model's end posts theirs after every operation
// already posted, so the model may go before its queue has run them; the queue must outlive every
// posted operation.
class NgramModel {
public:
    explicit NgramModel(Executor& queue, std::optional<std::string> tokenizerTag = std::nullopt);
    ~NgramModel();
    NgramModel(const NgramModel&) = delete;
    NgramModel& operator=(const NgramModel&) = delete;

    // Names the tokenizer whose ids the counts hold.
    void tokenizerTag(Executor& caller, UniqueFunction<void(std::optional<std::string>)> done);
    // Keeps the counts when `tag` is the current tag; otherwise stores it and forgets every count.
    void setTokenizerTag(std::string tag, Executor& caller, UniqueFunction<void()> done = nullptr);
    // Forgets every count; the tag stays.
    void clear(Executor& caller, UniqueFunction<void()> done = nullptr);
    void isEmpty(Executor& caller, UniqueFunction<void(bool)> done);
    // The ids of one text; fewer than two change nothing. No n-gram spans two calls.
    void ingest(std::vector<std::int64_t> tokens, Executor& caller, UniqueFunction<void()> done = nullptr);
    // Tokenizes each text on the model's queue, where a slow tokenizer holds up no caller, and ingests
    // its ids, one sequence per text.
    void ingestTexts(std::vector<std::string> texts, NgramTokenize tokenize, Executor& caller,
                     UniqueFunction<void()> done = nullptr);
    // The likely next tokens after `context` (oldest first), in no particular order.
    void candidates(std::vector<std::int64_t> context, Executor& caller,
                    UniqueFunction<void(std::vector<NgramCandidate>)> done);
    // The bonus of `nextToken` after `context`; 0 when the history never showed it there.
    void bonus(std::int64_t nextToken, std::vector<std::int64_t> context, Executor& caller,
               UniqueFunction<void(float)> done);
    // The successor rows as they stand now, for one prediction.
    void snapshot(Executor& caller, UniqueFunction<void(NgramSnapshot)> done);

private:
    template <class R>
    void run(Executor& caller, UniqueFunction<R(NgramCounts&)> work, UniqueFunction<void(R)> done);
    void run(Executor& caller, UniqueFunction<void(NgramCounts&)> work, UniqueFunction<void()> done);

    SequenceBound<NgramCounts> counts_;
};

}  // namespace murmurelle
