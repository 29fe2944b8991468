/*
 * Runs each history operation as a task on the queue that owns the database, and sends its result
 * back to the caller's executor. Most operations pass through one of the two run() overloads,
 * which also copy the database's want-of-key state into a flag shared with the store. The corpus
 * import goes round them: it posts one batch at a time, each from the reply to the one before.
 */
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include "MurmurellePersonalization/SimilarHistoryRetrieval.h"
#include "MurmurellePersonalization/TypingHistoryDatabase.h"

#include "MurmurelleBase/Folders.h"

namespace murmurelle {

namespace fs = std::filesystem;

// The header only forward-declares the database, so it repeats these limits; the build stops here
// if the two sets drift apart.
static_assert(TypingHistoryStore::maxEntries == TypingHistoryDatabase::maxEntries);
static_assert(TypingHistoryStore::pruneSingleTokenMaxChars == TypingHistoryDatabase::pruneSingleTokenMaxChars);
static_assert(TypingHistoryStore::maxEntryBytes == TypingHistoryDatabase::maxEntryBytes);
static_assert(TypingHistoryStore::importBatchSize == TypingHistoryDatabase::importBatchSize);

fs::path TypingHistoryStore::defaultFileURL(const Folders& folders) {
    const fs::path folder = folders.applicationSupport();
    // Done before the path is handed out, so the database can create its file there.
    createPrivateFolders(folder);
    return folder / "history.db";
}

// fileURL_ is declared before database_, so it takes its copy of the path before the move empties
// the parameter. Swapping the two members would leave fileLocation() with a moved-from path.
TypingHistoryStore::TypingHistoryStore(fs::path fileURL, SecretStore& secrets, WordValidity isValidWord,
                                       Executor& queue, Clock& clock)
    : fileURL_(fileURL),
      database_(queue, std::move(fileURL), &secrets, std::optional<SymmetricKey>(), std::move(isValidWord),
                std::ref(clock)) {}

// No secret store is passed: the injected key, moved into the optional, is the only key the
// database gets.
TypingHistoryStore::TypingHistoryStore(fs::path fileURL, SymmetricKey injectedKey, WordValidity isValidWord,
                                       Executor& queue, Clock& clock)
    : fileURL_(fileURL),
      database_(queue, std::move(fileURL), static_cast<SecretStore*>(nullptr),
                std::optional<SymmetricKey>(std::move(injectedKey)), std::move(isValidWord), std::ref(clock)) {}

// Neither a secret store nor a key is passed, which leaves the database no source for one.
TypingHistoryStore::TypingHistoryStore(fs::path fileURL, Executor& queue, Clock& clock)
    : fileURL_(fileURL),
      database_(queue, std::move(fileURL), static_cast<SecretStore*>(nullptr), std::optional<SymmetricKey>(),
                WordValidity(), std::ref(clock)) {}

// lifetime_ is declared last and so destroyed first: the import's replies are cut off before
// database_ goes.
TypingHistoryStore::~TypingHistoryStore() = default;

// Callers name R themselves, as in run<bool>, because a lambda gives nothing to deduce it from;
// without it the void overload is chosen.
template <class R>
void TypingHistoryStore::run(Executor& caller, UniqueFunction<R(TypingHistoryDatabase&)> work,
                             UniqueFunction<void(R)> done) {
    // The task holds its own share of the flag and never touches `this`, since the store may be
    // gone by the time the queue reaches it.
    database_.postAndReply(
        caller,
        [work = std::move(work), off = offForWantOfKey_](TypingHistoryDatabase& db) mutable {
            // Held in a local so that the flag is up to date before the reply goes out: `done` can
            // then ask isOffForWantOfKey() about this very operation.
            R result = work(db);
            off->store(db.keyUnavailable());
            return result;
        },
        std::move(done));
}

void TypingHistoryStore::run(Executor& caller, UniqueFunction<void(TypingHistoryDatabase&)> work,
                             UniqueFunction<void()> done) {
    // Every operation may open the database: each says afterwards whether a key was there.
    database_.postAndReply(
        caller,
        [work = std::move(work), off = offForWantOfKey_](TypingHistoryDatabase& db) mutable {
            work(db);
            off->store(db.keyUnavailable());
        },
        std::move(done));
}

void TypingHistoryStore::load(Executor& caller, UniqueFunction<void()> done) {
    run(
        caller, [](TypingHistoryDatabase& db) { db.load(); }, std::move(done));
}

void TypingHistoryStore::append(TypingHistoryEntry entry, Executor& caller, UniqueFunction<void(bool)> done) {
    run<bool>(
        caller, [entry = std::move(entry)](TypingHistoryDatabase& db) { return db.append(entry); }, std::move(done));
}

void TypingHistoryStore::recentEntries(int limit, Executor& caller, UniqueFunction<void(Entries)> done) {
    run<Entries>(
        caller, [limit](TypingHistoryDatabase& db) { return db.recentEntries(limit); }, std::move(done));
}

void TypingHistoryStore::allEntries(Executor& caller, UniqueFunction<void(Entries)> done) {
    run<Entries>(
        caller, [](TypingHistoryDatabase& db) { return db.allEntries(); }, std::move(done));
}

void TypingHistoryStore::entriesMatchingContext(std::string text, int limit, Executor& caller,
                                                UniqueFunction<void(Entries)> done) {
    run<Entries>(
        caller,
        [text = std::move(text), limit](TypingHistoryDatabase& db) { return db.entriesMatchingContext(text, limit); },
        std::move(done));
}

void TypingHistoryStore::count(Executor& caller, UniqueFunction<void(int)> done) {
    run<int>(
        caller, [](TypingHistoryDatabase& db) { return db.count(); }, std::move(done));
}

void TypingHistoryStore::sizeBytes(Executor& caller, UniqueFunction<void(std::int64_t)> done) {
    run<std::int64_t>(
        caller, [](TypingHistoryDatabase& db) { return db.sizeBytes(); }, std::move(done));
}

void TypingHistoryStore::clear(Executor& caller, UniqueFunction<void()> done) {
    // Advanced on the calling thread, ahead of the erasure, which may still wait behind other
    // tasks. Work that noted generation 0 finds 1 as soon as this call returns, and knows its text
    // is stale.
    ++generation_;
    run(
        caller, [](TypingHistoryDatabase& db) { db.clear(); }, std::move(done));
}

// Each batch is a task of its own on the queue, so that the operations posted meanwhile (an append, the
// launch's reading of the history) run between two batches instead of after the whole corpus.
void TypingHistoryStore::importPendingIfNeeded(Executor& caller, UniqueFunction<void(int)> done) {
    // Unlike the tasks of run(), this reply uses `this`, so it is tied to lifetime_. `caller` is
    // captured by reference and must last until the import ends.
    database_.postAndReply(
        caller, lifetime_.watch(), [](TypingHistoryDatabase& db) { return db.beginPendingImport(); },
        Reply<bool>([this, &caller, done = std::move(done)](bool started) mutable {
            if (!started) {
                if (done) done(0);
                return;
            }
            importNextBatch(caller, std::move(done));
        }));
}

void TypingHistoryStore::importNextBatch(Executor& caller, UniqueFunction<void(int)> done) {
    database_.postAndReply(
        caller, lifetime_.watch(), [](TypingHistoryDatabase& db) { return db.importNextBatch(); },
        Reply<std::optional<int>>([this, &caller, done = std::move(done)](std::optional<int> finished) mutable {
            // An empty optional means that batches remain; a value, even 0, is the final count and
            // ends the chain.
            if (!finished) return importNextBatch(caller, std::move(done));
            if (done) done(*finished);
        }));
}

void TypingHistoryStore::pruneLowQuality(Executor& caller, UniqueFunction<void(int)> done) {
    run<int>(
        caller, [](TypingHistoryDatabase& db) { return db.pruneLowQuality(); }, std::move(done));
}

void TypingHistoryStore::similarEntries(std::string text, int limit, Executor& caller,
                                        UniqueFunction<void(Entries)> done) {
    run<Entries>(
        caller,
        [text = std::move(text), limit](TypingHistoryDatabase& db) {
            // Ranking inside the task keeps the full list of entries on the queue; only the ranked
            // ones travel to `caller`.
            return SimilarHistoryRetrieval::rank(db.allEntries(), text, limit);
        },
        std::move(done));
}

}  // namespace murmurelle
