// The operations that record, read, import, count, prune and erase.
#include "MurmurellePersonalization/TypingHistoryDatabase.h"

#include "MurmurellePersonalization/KeychainKey.h"
#include "MurmurellePersonalization/SecretHeuristic.h"

#include "MurmurelleBase/JsonFile.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/Log.h"

#include <algorithm>

namespace murmurelle {

namespace fs = std::filesystem;

// Counted in graphemes after trimming, so "ok " counts as 2 and is refused while "yes" passes.
static constexpr std::size_t minRecordedLength = 3;
// query() reads these by position, from 0 for ts to 5 for source, so a change of order here must
// be made there as well.
static constexpr std::string_view columns = "ts, context_before, accepted, bundle_id, mid_word, source";

// Only append() goes through these filters; insertLegacyEntries() calls insert() directly. Each
// refusal is logged by its reason alone, never with the text, except the length test, which
// refuses silently.
bool TypingHistoryDatabase::passesFilters(const TypingHistoryEntry& entry) const {
    if (text::graphemeCount(text::trimmed(entry.accepted)) < minRecordedLength) return false;
    // The context is stored too, so a token typed just before the accepted text must keep it out as well.
    if (SecretHeuristic::looksLikeSecret(entry.accepted) || SecretHeuristic::looksLikeSecret(entry.contextBefore)) {
        Log::info(LogModule::context, "history_skipped_secretlike");
        return false;
    }
    // What was typed before the program first saw the field is missing from its start.
    if (entry.source == EntrySource::prose && HistoryTextFilters::startsInsideWord(entry.accepted, isValidWord_)) {
        Log::info(LogModule::context, "history_skipped_cut_start");
        return false;
    }
    if (HistoryTextFilters::looksLikeFragment(entry.accepted)) {
        Log::info(LogModule::context, "history_skipped_fragment");
        return false;
    }
    // The same test that sanitizeLegacyCorruption() applies at opening to rows whose mid_word is
    // null, so a text refused here matches what is removed there.
    if (HistoryTextFilters::isTruncatedFragment(entry.contextBefore, entry.accepted, isValidWord_)) {
        Log::info(LogModule::context, "history_skipped_truncated_fragment");
        return false;
    }
    return true;
}

// Sizes are in bytes, but both cuts fall on a grapheme boundary, so no character is split. The
// accepted text keeps its beginning and the context keeps its end, the part next to the accepted
// text.
TypingHistoryEntry TypingHistoryDatabase::capped(TypingHistoryEntry entry) {
    if (entry.accepted.size() > maxEntryBytes)
        entry.accepted.resize(text::graphemeStartAtOrBefore(entry.accepted, maxEntryBytes));
    // With 5000 bytes of context the cut falls at byte 904, or at the start of the grapheme that
    // byte lies in.
    if (entry.contextBefore.size() > maxEntryBytes)
        entry.contextBefore.erase(
            0, text::graphemeStartAtOrBefore(entry.contextBefore, entry.contextBefore.size() - maxEntryBytes));
    return entry;
}

// The entry is capped before it is filtered, so the filters judge exactly the text that would be
// stored. After a failed opening load() returns at once and db_ stays null, so the entry is
// dropped.
bool TypingHistoryDatabase::append(const TypingHistoryEntry& entry) {
    load();
    if (!db_) return false;
    const TypingHistoryEntry stored = capped(entry);
    return passesFilters(stored) && record(stored);
}

// One transaction: a failed insert must not cost the older copy that de-duplication just removed.
bool TypingHistoryDatabase::record(const TypingHistoryEntry& entry) {
    SqliteTransaction transaction(*db_);
    if (!transaction.isOpen()) {
        Log::warn(LogModule::context, "history_insert_failed");
        return false;
    }
    // This must come before the insert: run afterwards, the same DELETE would match the new row
    // too.
    deleteDuplicate(entry);
    // insert() has already logged its own failure.
    if (!insert(entry)) return false;
    // Runs after the insert so that the new row is counted against the limit.
    purgeIfNeeded();
    if (!transaction.commit()) {
        Log::warn(LogModule::context, "history_insert_failed");
        return false;
    }
    return true;
}

// Compares text and source but not context: the same text may stand once as prose and once as
// accept. As the replacement gets a new highest id, a repeated text moves to the newest end and is
// purged later.
bool TypingHistoryDatabase::deleteDuplicate(const TypingHistoryEntry& entry) {
    SqliteStatement remove = db_->prepare("DELETE FROM entries WHERE accepted = ? AND source = ?;");
    remove.bindText(1, entry.accepted);
    remove.bindText(2, toString(entry.source));
    return remove.step() == sqliteDone;
}

// Opens no transaction itself: record() and insertLegacyEntries() each hold one around it, which
// lets them drop the row together with their other changes.
bool TypingHistoryDatabase::insert(const TypingHistoryEntry& entry) {
    SqliteStatement insert = db_->prepare(
        "INSERT INTO entries (ts, context_before, accepted, bundle_id, ctx_norm, mid_word, source) "
        "VALUES (?, ?, ?, ?, ?, ?, ?);");
    if (!insert.isValid()) {
        Log::warn(LogModule::context, "history_insert_prepare_failed");
        return false;
    }
    insert.bindDouble(1, secondsSince1970(entry.timestamp));
    insert.bindText(2, entry.contextBefore);
    insert.bindText(3, entry.accepted);
    insert.bindOptionalText(4, entry.bundleID);
    // Normalized by the same function entriesMatchingContext() uses on its argument; the two must
    // stay the same for the equality test on ctx_norm to find rows.
    insert.bindText(5, HistoryTextFilters::normalize(entry.contextBefore));
    // An unknown value is stored as null, not 0: sanitizeLegacyCorruption() examines only the null
    // rows, and query() turns null back into an absent optional.
    if (entry.midWordContinuation)
        insert.bindInt(6, *entry.midWordContinuation ? 1 : 0);
    else
        insert.bindNull(6);
    insert.bindText(7, toString(entry.source));
    if (insert.step() != sqliteDone) {
        Log::warn(LogModule::context, "history_insert_failed");
        return false;
    }
    return true;
}

// Age is judged by id, the order of insertion, not by timestamp. With 2003 rows the LIMIT is 3 and
// the three lowest ids go.
bool TypingHistoryDatabase::purgeIfNeeded() {
    const int rows = rowCount();
    if (rows <= maxEntries) return true;
    SqliteStatement cap =
        db_->prepare("DELETE FROM entries WHERE id IN (SELECT id FROM entries ORDER BY id ASC LIMIT ?);");
    cap.bindInt(1, rows - maxEntries);
    return cap.step() == sqliteDone;
}

// Does not call load(), so the legacy migration can use it while load() is still running. A closed
// database or a failed count also gives 0, so 0 does not prove the table empty.
int TypingHistoryDatabase::rowCount() {
    if (!db_) return 0;
    SqliteStatement count = db_->prepare("SELECT count(*) FROM entries;");
    if (count.step() != sqliteRow) return 0;
    return count.columnInt(0);
}

// The statement must select `columns` in their declared order. `bind` sets the parameters after
// preparation and before the first step. An empty result can mean no rows, a closed database or a
// failed read.
template <class Bind>
std::vector<TypingHistoryEntry> TypingHistoryDatabase::query(std::string_view sql, Bind bind) {
    std::vector<TypingHistoryEntry> entries;
    if (!db_) return entries;
    SqliteStatement select = db_->prepare(sql);
    if (!select.isValid()) return entries;
    bind(select);
    int step = sqliteRow;
    while ((step = select.step()) == sqliteRow) {
        TypingHistoryEntry entry;
        entry.timestamp = wallTimeFromSecondsSince1970(select.columnDouble(0));
        entry.contextBefore = select.columnText(1);
        entry.accepted = select.columnText(2);
        if (!select.columnIsNull(3)) entry.bundleID = select.columnText(3);
        if (!select.columnIsNull(4)) entry.midWordContinuation = select.columnInt64(4) != 0;
        // Anything other than "prose" reads as accept, where entryFromJson() refuses an unknown
        // name.
        entry.source = select.columnText(5) == "prose" ? EntrySource::prose : EntrySource::accept;
        entries.push_back(std::move(entry));
    }
    // Some rows are not the history: a read that stops on an error is a failed read.
    if (step != sqliteDone) {
        Log::warn(LogModule::context, "history_read_failed");
        return {};
    }
    return entries;
}

// Takes the highest ids first, then reverses them, so the newest rows come back oldest first: from
// ids 1 to 5 with a limit of 2, SQL yields 5, 4 and the caller gets 4, 5.
std::vector<TypingHistoryEntry> TypingHistoryDatabase::recentEntries(int limit) {
    load();
    // SQLite takes a negative LIMIT as no limit at all, hence the floor of zero.
    auto entries = query("SELECT " + std::string(columns) + " FROM entries ORDER BY id DESC LIMIT ?;",
                         [limit](SqliteStatement& s) { s.bindInt(1, std::max(limit, 0)); });
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::vector<TypingHistoryEntry> TypingHistoryDatabase::allEntries() {
    load();
    return query("SELECT " + std::string(columns) + " FROM entries ORDER BY id ASC;", [](SqliteStatement&) {});
}

// Finds rows whose whole normalized context equals the normalized text, not those that merely
// contain it. They come back newest first, unlike recentEntries().
std::vector<TypingHistoryEntry> TypingHistoryDatabase::entriesMatchingContext(std::string_view text, int limit) {
    load();
    const std::string norm = HistoryTextFilters::normalize(text);
    // An empty key would match every row stored with an empty ctx_norm, which is also the column's
    // default.
    if (norm.empty()) return {};
    return query("SELECT " + std::string(columns) + " FROM entries WHERE ctx_norm = ? ORDER BY id DESC LIMIT ?;",
                 [&](SqliteStatement& s) {
                     s.bindText(1, norm);
                     s.bindInt(2, std::max(limit, 0));
                 });
}

int TypingHistoryDatabase::count() {
    load();
    return rowCount();
}

// Measures the main file only, without the write-ahead log, and does not open the database. A
// missing file gives 0.
std::int64_t TypingHistoryDatabase::sizeBytes() const {
    std::error_code error;
    const auto size = fs::file_size(fileURL_, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// The user erases the history: everything it ever wrote goes, the legacy file and the copies set aside
// after a reset included.
void TypingHistoryDatabase::clear() {
    // The same condition under which load() leaves the files closed, so files never opened here
    // are not deleted either.
    if (!injectedKey_ && secrets_ == nullptr) return;
    // What the import had still to bring is part of what the user erases.
    import_.reset();
    // The connection must close before its files are removed, or SQLite would still hold them
    // open.
    db_.reset();
    std::error_code ignored;
    for (const fs::path& path : {fileURL_, fs::path(fileURL_).replace_extension("db.wal"),
                                 fs::path(fileURL_).replace_extension("db.shm"), fs::path(fileURL_.string() + "-wal"),
                                 fs::path(fileURL_.string() + "-shm"), fileURL_.parent_path() / "history.aes.migrated"})
        fs::remove(path, ignored);
    // A legacy file this key could not open was never part of this history: it waits for its own key.
    if (!legacyUnreadable_) fs::remove(fileURL_.parent_path() / "history.aes", ignored);
    // The -wal and -shm copies begin with the database's name too, so one prefix covers all three.
    // The second test keeps other files with that prefix.
    const std::string setAsidePrefix = fileURL_.filename().string();
    for (const auto& item : fs::directory_iterator(fileURL_.parent_path(), ignored)) {
        const std::string name = item.path().filename().string();
        if (name.starts_with(setAsidePrefix) && name.find(".unreadable-") != std::string::npos)
            fs::remove(item.path(), ignored);
    }
    // Only a key from the secret store is deleted; an injected one belongs to the caller.
    if (!injectedKey_ && secrets_ != nullptr) KeychainKey(*secrets_).deleteItem();
    // Lets the next operation that calls load() open the database anew.
    loaded_ = false;
    openFailedThisSession_ = false;
    Log::info(LogModule::context, "history_cleared");
}

// Removes single words of at most 5 characters once trimmed: "hello" goes, "thanks" has 6 and
// stays, and "ok go" stays because of its inner space.
int TypingHistoryDatabase::pruneLowQuality() {
    load();
    if (!db_) return 0;
    const int before = rowCount();
    SqliteStatement prune =
        db_->prepare("DELETE FROM entries WHERE instr(trim(accepted), ' ') = 0 AND length(trim(accepted)) <= ?;");
    if (!prune.isValid()) {
        Log::warn(LogModule::context, "corpus_prune_prepare_failed");
        return 0;
    }
    prune.bindInt(1, pruneSingleTokenMaxChars);
    if (prune.step() != sqliteDone) {
        Log::warn(LogModule::context, "corpus_prune_failed");
        return 0;
    }
    const int deleted = before - rowCount();
    Log::info(LogModule::context, "corpus_pruned", deleted);
    return deleted;
}

}  // namespace murmurelle
