#include "MurmurellePersonalization/TypingHistoryDatabase.h"
#include "MurmurelleBase/Digest.h"

#include "MurmurellePersonalization/KeychainKey.h"
#include "MurmurellePersonalization/LegacyHistoryFile.h"

#include "MurmurelleBase/JsonFile.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePlatform/SecretBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace murmurelle {

namespace fs = std::filesystem;

// Below SQLite's limit of 999 bound parameters per statement.
static constexpr std::size_t deleteBatchSize = 500;

TypingHistoryDatabase::TypingHistoryDatabase(fs::path fileURL, SecretStore* secrets,
                                             std::optional<SymmetricKey> injectedKey, WordValidity isValidWord,
                                             Clock& clock)
    : fileURL_(std::move(fileURL)),
      secrets_(secrets),
      injectedKey_(std::move(injectedKey)),
      isValidWord_(std::move(isValidWord)),
      clock_(clock) {}

static fs::path withSuffix(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += std::string(suffix);
    return result;
}

void TypingHistoryDatabase::load() {
    // Set first: a failed opening is not retried before clear() or the next launch.
    if (loaded_) return;
    loaded_ = true;
    keyUnavailable_ = false;

    if (!injectedKey_ && secrets_ == nullptr) {
        Log::warn(LogModule::context, "history_left_closed");
        return;
    }
    std::optional<SymmetricKey> key = injectedKey_;
    if (!key) {
        KeychainKey::Lookup lookup;
        if (secrets_ != nullptr) lookup = KeychainKey(*secrets_).loadOrCreate();
        if (!lookup.key) {
            keyUnavailable_ = true;
            Log::warn(LogModule::context, "history_keychain_unavailable");
            return;
        }
        key = std::move(lookup.key);
    }

    const OpenResult opening = openEncrypted(*key);
    switch (opening) {
        case OpenResult::opened: break;
        case OpenResult::notADatabase:
            // Only a file this key cannot read is replaced, and it is kept aside rather than deleted: the
            // key may come back (another keyring, a restored backup).
        case OpenResult::corrupt: {
            // A damaged file goes aside like an unreadable one: kept whole, and a fresh database starts.
            if (opening == OpenResult::corrupt)
                Log::warn(LogModule::context, "history_db_corrupt_reset");
            else
                Log::warn(LogModule::context, "history_db_unreadable_reset");
            if (!setAsideUnreadableFiles() || openEncrypted(*key) != OpenResult::opened) {
                Log::warn(LogModule::context, "history_db_open_failed");
                openFailedThisSession_ = true;
                return;
            }
            break;
        }
        case OpenResult::failed:
            // Busy, unreadable folder, full disk: the file may be perfectly good, so nothing is touched.
            Log::warn(LogModule::context, "history_db_open_failed");
            openFailedThisSession_ = true;
            return;
    }

    createSchema();
    migrateLegacyBlobIfNeeded(*key);
    sanitizeLegacyCorruption();
}

// SQLite creates a database readable by everybody, and gives its -wal and -shm files the database's
// own mode: so the database is made first, private, and one an older version left open to others is
// closed before SQLite opens it. False when something other than a file stands at the database's
// place (a folder, a pipe SQLite would wait on): that is for the caller to refuse, touching nothing.
static bool makeDatabaseFilesPrivate(const fs::path& database) {
    struct stat found {};
    if (::stat(database.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) return false;
    for (const fs::path& path : {database, withSuffix(database, "-wal"), withSuffix(database, "-shm")}) {
        const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (path == database ? O_CREAT : 0);
        const int fd = ::open(path.c_str(), flags, 0600);
        if (fd < 0) continue;  // no permission: for SQLite's opening to report
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 0077) != 0)
            ::fchmod(fd, info.st_mode & 0700);
        ::close(fd);
    }
    return true;
}

TypingHistoryDatabase::OpenResult TypingHistoryDatabase::openEncrypted(const SymmetricKey& key) {
    db_.reset();
    if (!makeDatabaseFilesPrivate(fileURL_)) return OpenResult::failed;
    int result = 0;
    auto connection = SqliteConnection::open(fileURL_, result);
    if (!connection) return OpenResult::failed;

    std::array<char, SymmetricKey::size * 2 + 1> passphrase{};
    const auto bytes = key.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) std::snprintf(&passphrase[2 * i], 3, "%02x", bytes[i]);
    result = connection->key(std::span(passphrase.data(), SymmetricKey::size * 2));
    wipeMemory(passphrase.data(), passphrase.size());
    if (result != sqliteOk) return OpenResult::failed;

    // SQLCipher accepts any key; the first read is what proves it.
    result = connection->exec("SELECT count(*) FROM sqlite_master;");
    if (result == sqliteNotADatabase) return OpenResult::notADatabase;
    if (result == sqliteCorrupt) return OpenResult::corrupt;
    if (result != sqliteOk) return OpenResult::failed;
    // A damaged page further in would otherwise surface later, as reads that stop short and appends
    // that all fail; the history is small enough to check whole at each opening.
    {
        SqliteStatement check = connection->prepare("PRAGMA quick_check;");
        const int step = check.isValid() ? check.step() : sqliteCorrupt;
        if (step == sqliteCorrupt || (step == sqliteRow && check.columnText(0) != "ok")) return OpenResult::corrupt;
        if (step != sqliteRow) return OpenResult::failed;
    }

    connection->exec("PRAGMA journal_mode=WAL;");
    connection->exec("PRAGMA synchronous=NORMAL;");
    db_ = std::move(connection);
    return OpenResult::opened;
}

bool TypingHistoryDatabase::setAsideUnreadableFiles() {
    const WallTime now = clock_.wallNow();
    // The write-ahead files first: a database set aside without them would be lost, and a new database
    // must never pick up the old one's log.
    for (const fs::path& path : {withSuffix(fileURL_, "-wal"), withSuffix(fileURL_, "-shm"), fileURL_}) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(path, error))) continue;
        if (!moveAside(path, now, "unreadable")) return false;
    }
    return true;
}

void TypingHistoryDatabase::createSchema() {
    const int result = db_->exec(
        "CREATE TABLE IF NOT EXISTS entries (id INTEGER PRIMARY KEY AUTOINCREMENT, ts REAL NOT NULL, "
        "context_before TEXT NOT NULL, accepted TEXT NOT NULL, bundle_id TEXT, ctx_norm TEXT NOT NULL DEFAULT '');"
        "CREATE INDEX IF NOT EXISTS idx_entries_ctx_norm ON entries(ctx_norm);"
        "CREATE INDEX IF NOT EXISTS idx_entries_ts ON entries(ts);");
    if (result != sqliteOk) Log::warn(LogModule::context, "history_schema_failed");

    auto hasColumn = [this](std::string_view name) {
        SqliteStatement info = db_->prepare("PRAGMA table_info(entries);");
        while (info.step() == sqliteRow)
            if (!info.columnIsNull(1) && info.columnText(1) == name) return true;
        return false;
    };
    if (!hasColumn("mid_word") && db_->exec("ALTER TABLE entries ADD COLUMN mid_word INTEGER;") == sqliteOk)
        Log::info(LogModule::context, "history_midword_column_added");
    // Rows older than the column read as accepted suggestions.
    if (!hasColumn("source") &&
        db_->exec("ALTER TABLE entries ADD COLUMN source TEXT NOT NULL DEFAULT 'accept';") == sqliteOk)
        Log::info(LogModule::context, "history_source_column_added");
}

// Runs on the history's queue, where nothing may throw: a directory or an unreadable entry at the path
// is a failed read.
static std::optional<std::vector<unsigned char>> readWholeFile(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

static bool moveFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    return !error;
}

void TypingHistoryDatabase::migrateLegacyBlobIfNeeded(const SymmetricKey& key) {
    const fs::path legacy = fileURL_.parent_path() / "history.aes";
    const fs::path migrated = withSuffix(legacy, ".migrated");
    std::error_code error;
    if (!fs::exists(fs::symlink_status(legacy, error))) return;

    const auto sealed = readWholeFile(legacy);
    if (!sealed) {
        Log::warn(LogModule::context, "history_migration_failed");
        return;
    }
    const std::string digest =
        sealed ? sha256Hex(std::string_view(reinterpret_cast<const char*>(sealed->data()), sealed->size()))
               : std::string();
    // An earlier opening imported this very file but could not set it aside: only the move is left.
    if (!digest.empty() && legacyFileWasImported(digest)) {
        if (!moveFile(legacy, migrated)) Log::warn(LogModule::context, "history_migration_failed");
        return;
    }

    const auto entries = LegacyHistoryFile::decode(*sealed, key);
    if (!entries) {
        // Sealed with another key, or damaged: it stays where it is, to be tried again when the key that
        // sealed it comes back, and a clear made with this key leaves it alone.
        legacyUnreadable_ = true;
        Log::warn(LogModule::context, "history_migration_failed");
        return;
    }
    legacyUnreadable_ = false;
    const int before = rowCount();
    // Not committed: nothing was imported, so the file stays to be tried at the next opening.
    if (digest.empty() || !insertLegacyEntries(*entries, digest)) {
        Log::warn(LogModule::context, "history_migration_failed");
        return;
    }
    if (!moveFile(legacy, migrated)) {
        Log::warn(LogModule::context, "history_migration_failed");
        return;
    }
    Log::info(LogModule::context, "history_migrated_from_aes", static_cast<std::int64_t>(rowCount() - before));
}

bool TypingHistoryDatabase::legacyFileWasImported(std::string_view digest) {
    SqliteStatement select = db_->prepare("SELECT 1 FROM legacy_imports WHERE digest = ?;");
    if (!select.isValid()) return false;  // no import was ever recorded
    select.bindText(1, digest);
    return select.step() == sqliteRow;
}

// The rows and the file's digest commit together, so an import is recorded exactly when its rows are.
bool TypingHistoryDatabase::insertLegacyEntries(const std::vector<TypingHistoryEntry>& entries,
                                                std::string_view digest) {
    if (db_->exec("CREATE TABLE IF NOT EXISTS legacy_imports (digest TEXT PRIMARY KEY);") != sqliteOk) return false;
    SqliteTransaction transaction(*db_);
    if (!transaction.isOpen()) return false;
    // One row that does not go in fails the whole import: a partial one recorded as done is never retried.
    for (const auto& entry : entries)
        if (!insert(entry)) return false;
    SqliteStatement mark = db_->prepare("INSERT OR IGNORE INTO legacy_imports (digest) VALUES (?);");
    mark.bindText(1, digest);
    if (mark.step() != sqliteDone) return false;
    return transaction.commit();
}

void TypingHistoryDatabase::sanitizeLegacyCorruption() {
    std::vector<std::int64_t> ids;
    {
        SqliteStatement select =
            db_->prepare("SELECT id, context_before, accepted FROM entries WHERE mid_word IS NULL;");
        if (!select.isValid()) return;
        while (select.step() == sqliteRow) {
            if (HistoryTextFilters::isTruncatedFragment(select.columnText(1), select.columnText(2), isValidWord_))
                ids.push_back(select.columnInt64(0));
        }
    }
    if (ids.empty()) return;
    if (deleteIds(ids))
        Log::info(LogModule::context, "history_sanitized_legacy", static_cast<std::int64_t>(ids.size()));
}

bool TypingHistoryDatabase::deleteIds(const std::vector<std::int64_t>& ids) {
    SqliteTransaction transaction(*db_);
    if (!transaction.isOpen()) return false;
    for (std::size_t start = 0; start < ids.size(); start += deleteBatchSize) {
        const std::size_t count = std::min(deleteBatchSize, ids.size() - start);
        std::string sql = "DELETE FROM entries WHERE id IN (";
        for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ",?";
        sql += ");";
        SqliteStatement remove = db_->prepare(sql);
        if (!remove.isValid()) return false;
        for (std::size_t i = 0; i < count; ++i) remove.bindInt64(static_cast<int>(i + 1), ids[start + i]);
        if (remove.step() != sqliteDone) return false;
    }
    return transaction.commit();
}

}  // namespace murmurelle
