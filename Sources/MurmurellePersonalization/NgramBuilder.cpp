#include "MurmurellePersonalization/NgramBuilder.h"

#include "MurmurellePersonalization/EntryText.h"
#include "MurmurellePersonalization/NgramModel.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

namespace murmurelle {

void NgramBuilder::rebuild(NgramModel& model, TypingHistoryStore& history, std::string tokenizerTag,
                           NgramTokenize tokenize, Executor& caller, UniqueFunction<void()> done) {
    model.clear(caller);
    model.setTokenizerTag(std::move(tokenizerTag), caller);
    history.allEntries(caller, [&model, &caller, tokenize = std::move(tokenize),
                                done = std::move(done)](TypingHistoryStore::Entries entries) mutable {
        for (const TypingHistoryEntry& entry : entries) model.ingest(tokenize(entryText(entry)), caller);
        // The model's queue runs in order: once this is answered, every ingest above has run.
        model.isEmpty(caller, [done = std::move(done)](bool) mutable {
            if (done) done();
        });
    });
}

void NgramBuilder::ingest(const TypingHistoryEntry& entry, NgramModel& into, const NgramTokenize& tokenize,
                          Executor& caller, UniqueFunction<void()> done) {
    into.ingest(tokenize(entryText(entry)), caller, std::move(done));
}

}  // namespace murmurelle
