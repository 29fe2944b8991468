#pragma once

#include "MurmurellePersonalization/HistoryTextFilters.h"
#include "MurmurellePersonalization/SymmetricKey.h"
#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/SequenceBound.h"
#include "MurmurelleBase/UniqueFunction.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace murmurelle {

class SecretStore;
class TypingHistoryDatabase;

// The personal typing history: an encrypted database of the texts the user accepted and typed, keyed
// by a secret-store item. Every operation runs on `queue`, one at a time, and its result is posted to
// `caller`, where `done` runs; operations may be called from any thread. The first operation opens the
// database; a store that cannot open stays closed for the run and answers empty lists, zero and nothing.
//
// The database is made, used and destroyed on `queue`: the store's end posts the database's after every
// operation already posted, so the store may go before its queue has run them. The queue, the secret
// store and the word test must outlive every posted operation.
class TypingHistoryStore {
public:
    using Entries = std::vector<TypingHistoryEntry>;

    static constexpr int maxEntries = 2000;
    static constexpr int pruneSingleTokenMaxChars = 5;
    static constexpr std::size_t maxEntryBytes = 4096;
    static constexpr std::size_t importBatchSize = 64;

    // history.db in the application's data folder, the folder created when missing.
    static std::filesystem::path defaultFileURL(const Folders& folders);

    // The key comes from `secrets`, created there at the first opening. `isValidWord` tells whether a
    // word is valid in French or English; it runs on `queue`.
    TypingHistoryStore(std::filesystem::path fileURL, SecretStore& secrets, WordValidity isValidWord, Executor& queue,
                       Clock& clock);
    // With a key of the caller's, which replaces the secret-store item; clear() then leaves keys alone.
    TypingHistoryStore(std::filesystem::path fileURL, SymmetricKey injectedKey, WordValidity isValidWord,
                       Executor& queue, Clock& clock);
    // A store that never opens the file, nor resets or clears it: for a run that could not lock the
    // history's folders, where another program may hold the file open. It answers as a closed store.
    TypingHistoryStore(std::filesystem::path fileURL, Executor& queue, Clock& clock);
    ~TypingHistoryStore();
    TypingHistoryStore(const TypingHistoryStore&) = delete;
    TypingHistoryStore& operator=(const TypingHistoryStore&) = delete;

    const std::filesystem::path& fileLocation() const { return fileURL_; }

    // Opens the database once; later calls do nothing until clear().
    void load(Executor& caller, UniqueFunction<void()> done = nullptr);
    // Once an operation answered: the history stays closed for this run because the secret store refused its
    // key or did not answer (a keyring locked, its prompt dismissed or left open). Any thread.
    bool isOffForWantOfKey() const { return offForWantOfKey_->load(); }
    // Records the entry unless it is too short, looks like a secret (its text or its context), a
    // fragment or a truncated word; replaces an older row of the same text and source; keeps the
    // newest maxEntries rows. `done` learns whether the entry was stored: what the filters refused must
    // not reach the personal data either.
    void append(TypingHistoryEntry entry, Executor& caller, UniqueFunction<void(bool stored)> done = nullptr);
    // The newest `limit` entries, oldest first; a negative limit counts as 0.
    void recentEntries(int limit, Executor& caller, UniqueFunction<void(Entries)> done);
    // Every entry in insertion order.
    void allEntries(Executor& caller, UniqueFunction<void(Entries)> done);
    // The newest entries written after a context that normalises like `text`, newest first.
    void entriesMatchingContext(std::string text, int limit, Executor& caller, UniqueFunction<void(Entries)> done);
    void count(Executor& caller, UniqueFunction<void(int)> done);
    // The database file's size in bytes, without opening it; 0 when there is no file.
    void sizeBytes(Executor& caller, UniqueFunction<void(std::int64_t)> done);
    // Erases the database, its write-ahead files, the legacy file and the key; the next operation
    // starts an empty history under a new key. Advances the generation at the call.
    void clear(Executor& caller, UniqueFunction<void()> done = nullptr);
    // How many clears were asked for so far; any thread. Work begun under an older generation holds
    // text the user has since erased.
    std::uint64_t generation() const { return generation_.load(); }
    // Records the texts of a pending corpus-import.json as typed prose, then deletes the file. The net
    // change in rows; 0 with the file kept when it is unreadable or the store is closed. The texts go in
    // by batches, each a task of the queue, so the other operations keep answering meanwhile; a quit
    // before the end resumes after the last batch at the next call. `done` runs once, at the end, on
    // `caller`, unless the store went before.
    void importPendingIfNeeded(Executor& caller, UniqueFunction<void(int)> done);
    // Deletes the rows whose trimmed text is one token of at most pruneSingleTokenMaxChars characters.
    void pruneLowQuality(Executor& caller, UniqueFunction<void(int)> done);
    // The entries most like `text` by SimilarHistoryRetrieval::rank, at most `limit`, the most similar
    // first; ranked on the store's queue.
    void similarEntries(std::string text, int limit, Executor& caller, UniqueFunction<void(Entries)> done);

    static std::string normalize(std::string_view text) { return HistoryTextFilters::normalize(text); }
    static bool looksLikeFragment(std::string_view text) { return HistoryTextFilters::looksLikeFragment(text); }

private:
    template <class R>
    void run(Executor& caller, UniqueFunction<R(TypingHistoryDatabase&)> work, UniqueFunction<void(R)> done);
    void run(Executor& caller, UniqueFunction<void(TypingHistoryDatabase&)> work, UniqueFunction<void()> done);
    void importNextBatch(Executor& caller, UniqueFunction<void(int)> done);

    std::filesystem::path fileURL_;
    std::atomic<std::uint64_t> generation_{0};
    std::shared_ptr<std::atomic<bool>> offForWantOfKey_ = std::make_shared<std::atomic<bool>>(false);
    SequenceBound<TypingHistoryDatabase> database_;
    Lifetime lifetime_;  // the import's steps end once the store is gone
};

}  // namespace murmurelle
