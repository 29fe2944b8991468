/*
 * Wraps the SQLite handles in objects that release them on destruction, and reports failures
 * through result codes and null or false states rather than exceptions. A connection is opened,
 * then keyed, then used to run or prepare SQL. Statements must be destroyed before their
 * connection, because sqlite3_close refuses to close while one is still unfinalized.
 */
#include "MurmurellePersonalization/SqliteConnection.h"

// The SQLCipher header declares sqlite3_key only when this is defined, so it must come before the
// include.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

namespace murmurelle {

// The header repeats these codes as plain numbers to do without the SQLite include; a mismatch
// stops the build here.
static_assert(sqliteOk == SQLITE_OK && sqliteBusy == SQLITE_BUSY && sqliteNotADatabase == SQLITE_NOTADB &&
              sqliteRow == SQLITE_ROW && sqliteDone == SQLITE_DONE);

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) {
    if (db == nullptr) return;
    // The length is passed because a string_view need not end in a null byte. With no tail
    // pointer, anything after the first statement in the text is ignored.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

// Parameter indexes start at 1, whereas column indexes start at 0.
void SqliteStatement::bindDouble(int index, double value) {
    if (statement_) sqlite3_bind_double(statement_, index, value);
}
void SqliteStatement::bindInt(int index, std::int32_t value) {
    if (statement_) sqlite3_bind_int(statement_, index, value);
}
void SqliteStatement::bindInt64(int index, std::int64_t value) {
    if (statement_) sqlite3_bind_int64(statement_, index, value);
}
void SqliteStatement::bindText(int index, std::string_view value) {
    if (statement_)
        sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}
void SqliteStatement::bindNull(int index) {
    if (statement_) sqlite3_bind_null(statement_, index);
}
void SqliteStatement::bindOptionalText(int index, const std::optional<std::string>& value) {
    if (value)
        bindText(index, *value);
    else
        bindNull(index);
}

int SqliteStatement::step() {
    // Misuse is neither sqliteRow nor sqliteDone, so a failed preparation cannot pass for an empty
    // result.
    return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE;
}

bool SqliteStatement::columnIsNull(int column) const {
    return !statement_ || sqlite3_column_type(statement_, column) == SQLITE_NULL;
}
double SqliteStatement::columnDouble(int column) const {
    return statement_ ? sqlite3_column_double(statement_, column) : 0.0;
}
std::int32_t SqliteStatement::columnInt(int column) const {
    return statement_ ? sqlite3_column_int(statement_, column) : 0;
}
std::int64_t SqliteStatement::columnInt64(int column) const {
    return statement_ ? sqlite3_column_int64(statement_, column) : 0;
}
std::string SqliteStatement::columnText(int column) const {
    if (!statement_) return {};
    // The text is fetched before its length: this call may convert the value to UTF-8, and
    // sqlite3_column_bytes then measures the converted form.
    const auto* text = sqlite3_column_text(statement_, column);
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::unique_ptr<SqliteConnection> SqliteConnection::open(const std::filesystem::path& path, int& result) {
    sqlite3* db = nullptr;
    result = sqlite3_open(path.c_str(), &db);
    if (result != SQLITE_OK) {
        // A failed open usually still yields a handle that must be released; closing null does
        // nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // Another connection's write (a backup tool, a copy of the program on its way out) holds the file
    // for moments: waiting costs a little, failing at once would lose the entry being recorded.
    sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection() {
    sqlite3_close(db_);
}

// To be called before anything reads the file. Success here does not prove the passphrase right: a
// wrong one shows at the first read, typically as sqliteNotADatabase.
int SqliteConnection::key(std::span<const char> passphrase) {
    return sqlite3_key(db_, passphrase.data(), static_cast<int>(passphrase.size()));
}

int SqliteConnection::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

SqliteTransaction::SqliteTransaction(SqliteConnection& connection) : connection_(connection) {
    // IMMEDIATE takes the write lock now, so a competing writer is met here rather than at a later
    // write inside the transaction.
    open_ = connection_.exec("BEGIN IMMEDIATE;") == SQLITE_OK;
}

SqliteTransaction::~SqliteTransaction() {
    if (open_) connection_.exec("ROLLBACK;");
}

bool SqliteTransaction::commit() {
    if (!open_) return false;
    // A failed COMMIT leaves open_ set, so the destructor still rolls back.
    if (connection_.exec("COMMIT;") != SQLITE_OK) return false;
    open_ = false;
    return true;
}

}  // namespace murmurelle
