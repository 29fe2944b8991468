#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace murmurelle {

// The result codes the history tells apart.
inline constexpr int sqliteOk = 0;
inline constexpr int sqliteBusy = 5;
inline constexpr int sqliteCorrupt = 11;
inline constexpr int sqliteNotADatabase = 26;
inline constexpr int sqliteRow = 100;
inline constexpr int sqliteDone = 101;

// One prepared statement, finalized when it goes. Text is bound as a transient copy.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // False when the statement failed to prepare; every other call then does nothing.
    bool isValid() const { return statement_ != nullptr; }

    void bindDouble(int index, double value);
    void bindInt(int index, std::int32_t value);
    void bindInt64(int index, std::int64_t value);
    void bindText(int index, std::string_view value);
    void bindNull(int index);
    void bindOptionalText(int index, const std::optional<std::string>& value);

    int step();
    bool columnIsNull(int column) const;
    double columnDouble(int column) const;
    std::int32_t columnInt(int column) const;
    std::int64_t columnInt64(int column) const;
    // NULL reads as the empty string.
    std::string columnText(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
};

// An SQLCipher connection, closed when it goes.
class SqliteConnection {
public:
    // How long a statement waits for another connection's lock before it fails as busy.
    static constexpr int busyTimeoutMilliseconds = 5000;

    // Opens (creating when missing) the database at `path`; on failure `result` holds the code.
    static std::unique_ptr<SqliteConnection> open(const std::filesystem::path& path, int& result);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    int key(std::span<const char> passphrase);
    int exec(const char* sql);
    SqliteStatement prepare(std::string_view sql) { return SqliteStatement(db_, sql); }

private:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

// BEGIN IMMEDIATE now, ROLLBACK when it goes uncommitted: a step that fails halfway leaves the table as
// it was before the step.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteConnection& connection);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    bool isOpen() const { return open_; }
    bool commit();

private:
    SqliteConnection& connection_;
    bool open_ = false;
};

}  // namespace murmurelle
