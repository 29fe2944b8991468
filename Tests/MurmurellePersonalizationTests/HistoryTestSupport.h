#pragma once

#include "MurmurellePersonalization/SqliteConnection.h"
#include "MurmurellePersonalization/SymmetricKey.h"
#include "MurmurellePersonalization/TypingHistoryEntry.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include "MurmurelleBase/Executor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmurelle::testing {

// A folder of its own per test, under the program's scratch home.
std::filesystem::path makeTestFolder();

// Words the fake spell checker accepts.
WordValidity fakeWords(std::set<std::string, std::less<>> words);

SymmetricKey keyFilledWith(unsigned char byte);

// Seals `plaintext` the way the legacy history file was written.
std::vector<unsigned char> sealLegacy(std::string_view plaintext, const SymmetricKey& key);
void writeLegacyFile(const std::filesystem::path& path, const std::vector<TypingHistoryEntry>& entries,
                     const SymmetricKey& key);

// A connection of our own to a history database, keyed as the store keys it.
std::unique_ptr<SqliteConnection> openKeyed(const std::filesystem::path& path, const SymmetricKey& key);

TypingHistoryEntry entry(std::string accepted, std::string contextBefore = "",
                         EntrySource source = EntrySource::accept);
std::vector<std::string> acceptedTexts(const std::vector<TypingHistoryEntry>& entries);

// Runs the store's operations at once on the calling thread and hands back their results.
class InlineHistory {
public:
    InlineHistory(std::filesystem::path file, SymmetricKey key, WordValidity words = fakeWords({}));

    TypingHistoryStore& store() { return store_; }
    void append(TypingHistoryEntry e) { store_.append(std::move(e), executor_); }
    int count();
    std::vector<TypingHistoryEntry> all();
    std::vector<TypingHistoryEntry> recent(int limit);
    int importPending();
    int prune();

private:
    InlineExecutor executor_;
    TypingHistoryStore store_;
};

}  // namespace murmurelle::testing
