#pragma once

#include "MurmurellePersonalization/HistoryTextFilters.h"
#include "MurmurellePersonalization/SqliteConnection.h"
#include "MurmurellePersonalization/SymmetricKey.h"
#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include "MurmurelleBase/Clock.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace murmurelle {

class SecretStore;

// The state and the steps of the typing history, run one at a time: TypingHistoryStore calls them on its
// own queue and nowhere else. Not thread-safe.
class TypingHistoryDatabase {
public:
    static constexpr int maxEntries = 2000;
    static constexpr int pruneSingleTokenMaxChars = 5;
    // What one entry's text may hold, and as much of the context before it: a corpus string of 100 MB
    // made one row that every later start read, learnt from and held in memory.
    static constexpr std::size_t maxEntryBytes = 4096;
    // Texts of a pending corpus recorded per step of the import, in one transaction.
    static constexpr std::size_t importBatchSize = 64;

    // `secrets` is used when no key is injected; it must outlive the database. With neither, the
    // database stays closed: never opened, reset or cleared (the files may be another program's).
    TypingHistoryDatabase(std::filesystem::path fileURL, SecretStore* secrets, std::optional<SymmetricKey> injectedKey,
                          WordValidity isValidWord, Clock& clock);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    bool isOpen() const { return db_ != nullptr; }
    // The last opening found no key: the secret store refused it or did not answer.
    bool keyUnavailable() const { return keyUnavailable_; }

    void load();
    // True when the entry was stored.
    bool append(const TypingHistoryEntry& entry);
    std::vector<TypingHistoryEntry> recentEntries(int limit);
    std::vector<TypingHistoryEntry> allEntries();
    std::vector<TypingHistoryEntry> entriesMatchingContext(std::string_view text, int limit);
    int count();
    std::int64_t sizeBytes() const;
    void clear();
    // The pending corpus, read without holding it whole, each text cut to maxEntryBytes, the texts an
    // earlier run imported skipped. False when there is nothing to import (no file, not a list of
    // strings: kept for the next launch) or the store is closed.
    bool beginPendingImport();
    // Records the next importBatchSize texts of the corpus and remembers how far the import got, so a
    // quit resumes it there. Nothing while texts remain; once all are in, the file goes and the net
    // change in rows comes back. 0 when a step failed (the file and the progress stay for next time).
    std::optional<int> importNextBatch();
    int pruneLowQuality();

    // The entry as it is stored: its text cut after maxEntryBytes, its context before the last ones.
    static TypingHistoryEntry capped(TypingHistoryEntry entry);

private:
    // Opening.
    enum class OpenResult { opened, notADatabase, corrupt, failed };
    OpenResult openEncrypted(const SymmetricKey& key);
    bool setAsideUnreadableFiles();
    void createSchema();
    void migrateLegacyBlobIfNeeded(const SymmetricKey& key);
    bool legacyFileWasImported(std::string_view digest);
    bool insertLegacyEntries(const std::vector<TypingHistoryEntry>& entries, std::string_view digest);
    void sanitizeLegacyCorruption();
    bool deleteIds(const std::vector<std::int64_t>& ids);

    // Recording.
    // The filters of recording; true when the entry may be stored.
    bool passesFilters(const TypingHistoryEntry& entry) const;
    bool record(const TypingHistoryEntry& entry);
    bool insert(const TypingHistoryEntry& entry);
    bool deleteDuplicate(const TypingHistoryEntry& entry);
    bool purgeIfNeeded();
    int rowCount();
    bool passesIntegrityCheck();
    template <class Bind>
    std::vector<TypingHistoryEntry> query(std::string_view sql, Bind bind);

    std::filesystem::path fileURL_;
    SecretStore* secrets_;
    std::optional<SymmetricKey> injectedKey_;
    WordValidity isValidWord_;
    Clock& clock_;
    std::unique_ptr<SqliteConnection> db_;
    struct PendingImport;
    std::shared_ptr<PendingImport> import_;
    bool loaded_ = false;
    bool keyUnavailable_ = false;
    bool openFailedThisSession_ = false;
    // The legacy file did not open with this session's key: it is kept for the key that sealed it.
    bool legacyUnreadable_ = false;
};

}  // namespace murmurelle
