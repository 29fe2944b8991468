/*
 * Turns history entries into texts and passes them to an n-gram model. rebuild empties and retags
 * the model before asking for the entries, whereas ingest adds one entry to what the model already
 * holds.
 */
#include "MurmurellePersonalization/NgramBuilder.h"

#include "MurmurellePersonalization/EntryText.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

namespace murmurelle {

void NgramBuilder::rebuild(NgramModel& model, TypingHistoryStore& history, std::string tokenizerTag,
                           NgramTokenize tokenize, Executor& caller, UniqueFunction<void()> done) {
    model.clear(caller);
    model.setTokenizerTag(std::move(tokenizerTag), caller);
    // The model and the executor are captured by reference, so both must outlive this callback. An
    // empty history still reaches ingestTexts, which takes over `done`.
    history.allEntries(caller, [&model, &caller, tokenize = std::move(tokenize),
                                done = std::move(done)](TypingHistoryStore::Entries entries) mutable {
        std::vector<std::string> texts;
        texts.reserve(entries.size());
        for (const TypingHistoryEntry& entry : entries) texts.push_back(entryText(entry));
        model.ingestTexts(std::move(texts), std::move(tokenize), caller, std::move(done));
    });
}

void NgramBuilder::ingest(const TypingHistoryEntry& entry, NgramModel& into, NgramTokenize tokenize, Executor& caller,
                          UniqueFunction<void()> done) {
    into.ingestTexts({entryText(entry)}, std::move(tokenize), caller, std::move(done));
}

}  // namespace murmurelle
