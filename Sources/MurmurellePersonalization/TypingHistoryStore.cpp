#include "MurmurellePersonalization/TypingHistoryStore.h"

#include "MurmurellePersonalization/SimilarHistoryRetrieval.h"
#include "MurmurellePersonalization/TypingHistoryDatabase.h"

#include "MurmurelleBase/Folders.h"

namespace murmurelle {

namespace fs = std::filesystem;

static_assert(TypingHistoryStore::maxEntries == TypingHistoryDatabase::maxEntries);
static_assert(TypingHistoryStore::pruneSingleTokenMaxChars == TypingHistoryDatabase::pruneSingleTokenMaxChars);

fs::path TypingHistoryStore::defaultFileURL(const Folders& folders) {
    const fs::path folder = folders.applicationSupport();
    createPrivateFolders(folder);
    return folder / "history.db";
}

TypingHistoryStore::TypingHistoryStore(fs::path fileURL, SecretStore& secrets, WordValidity isValidWord,
                                       Executor& queue, Clock& clock)
    : fileURL_(fileURL),
      database_(queue, std::move(fileURL), &secrets, std::optional<SymmetricKey>(), std::move(isValidWord),
                std::ref(clock)) {}

TypingHistoryStore::TypingHistoryStore(fs::path fileURL, SymmetricKey injectedKey, WordValidity isValidWord,
                                       Executor& queue, Clock& clock)
    : fileURL_(fileURL),
      database_(queue, std::move(fileURL), static_cast<SecretStore*>(nullptr),
                std::optional<SymmetricKey>(std::move(injectedKey)), std::move(isValidWord), std::ref(clock)) {}

TypingHistoryStore::~TypingHistoryStore() = default;

template <class R>
void TypingHistoryStore::run(Executor& caller, UniqueFunction<R(TypingHistoryDatabase&)> work,
                             UniqueFunction<void(R)> done) {
    database_.postAndReply(caller, std::move(work), std::move(done));
}

void TypingHistoryStore::run(Executor& caller, UniqueFunction<void(TypingHistoryDatabase&)> work,
                             UniqueFunction<void()> done) {
    database_.postAndReply(caller, std::move(work), std::move(done));
}

void TypingHistoryStore::load(Executor& caller, UniqueFunction<void()> done) {
    run(caller, [](TypingHistoryDatabase& db) { db.load(); }, std::move(done));
}

void TypingHistoryStore::append(TypingHistoryEntry entry, Executor& caller, UniqueFunction<void(bool)> done) {
    run<bool>(caller, [entry = std::move(entry)](TypingHistoryDatabase& db) { return db.append(entry); },
              std::move(done));
}

void TypingHistoryStore::recentEntries(int limit, Executor& caller, UniqueFunction<void(Entries)> done) {
    run<Entries>(caller, [limit](TypingHistoryDatabase& db) { return db.recentEntries(limit); }, std::move(done));
}

void TypingHistoryStore::allEntries(Executor& caller, UniqueFunction<void(Entries)> done) {
    run<Entries>(caller, [](TypingHistoryDatabase& db) { return db.allEntries(); }, std::move(done));
}

void TypingHistoryStore::entriesMatchingContext(std::string text, int limit, Executor& caller,
                                                UniqueFunction<void(Entries)> done) {
    run<Entries>(
        caller, [text = std::move(text), limit](TypingHistoryDatabase& db) { return db.entriesMatchingContext(text, limit); },
        std::move(done));
}

void TypingHistoryStore::count(Executor& caller, UniqueFunction<void(int)> done) {
    run<int>(caller, [](TypingHistoryDatabase& db) { return db.count(); }, std::move(done));
}

void TypingHistoryStore::sizeBytes(Executor& caller, UniqueFunction<void(std::int64_t)> done) {
    run<std::int64_t>(caller, [](TypingHistoryDatabase& db) { return db.sizeBytes(); }, std::move(done));
}

void TypingHistoryStore::clear(Executor& caller, UniqueFunction<void()> done) {
    ++generation_;
    run(caller, [](TypingHistoryDatabase& db) { db.clear(); }, std::move(done));
}

void TypingHistoryStore::importPendingIfNeeded(Executor& caller, UniqueFunction<void(int)> done) {
    run<int>(caller, [](TypingHistoryDatabase& db) { return db.importPendingIfNeeded(); }, std::move(done));
}

void TypingHistoryStore::pruneLowQuality(Executor& caller, UniqueFunction<void(int)> done) {
    run<int>(caller, [](TypingHistoryDatabase& db) { return db.pruneLowQuality(); }, std::move(done));
}

void TypingHistoryStore::similarEntries(std::string text, int limit, Executor& caller,
                                        UniqueFunction<void(Entries)> done) {
    run<Entries>(
        caller,
        [text = std::move(text), limit](TypingHistoryDatabase& db) {
            return SimilarHistoryRetrieval::rank(db.allEntries(), text, limit);
        },
        std::move(done));
}

}  // namespace murmurelle
