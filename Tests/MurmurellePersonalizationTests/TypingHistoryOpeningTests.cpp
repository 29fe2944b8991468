/*
 * Exercises what happens when a history database is opened: creating the key and the encrypted
 * file, adding missing columns, importing the legacy file and setting unusable files aside.
 * Opening happens on the first operation, so the tests build a store, append or count, then look
 * at the rows, the folder and the logged events together. A store is closed by leaving its block,
 * and the next one on the same path plays the next launch. What runs through these tests is that
 * text which cannot be read now stays on disk, and that a failed opening or import does not throw.
 */
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include "HistoryTestSupport.h"

#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePersonalization/KeychainKey.h"
#include "MurmurelleTesting/MemorySecretStore.h"

#include <gtest/gtest.h>

#include "MurmurelleBase/Folders.h"

#include <fstream>

#include <sys/stat.h>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;
using testing::entry;
using testing::InlineHistory;
using testing::keyFilledWith;

// Gives each test a folder and a database path in it. The path is only a name at first: the file
// appears when a store opens it, so tests can place legacy or damaged files beforehand.
class TypingHistoryOpeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testing::makeTestFolder();
        file_ = folder_ / "history.db";
    }
    // Sorted because directory iteration has no fixed order, and the result is compared as a whole
    // before and after an opening.
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder_)) names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Finds a file named like "history.db.unreadable-" plus any suffix and gives its full path.
    // With several such copies it returns whichever the iteration meets first, so it proves that a
    // copy exists, not that there is just one.
    std::optional<fs::path> setAsideCopy(std::string_view name) const {
        for (const auto& item : fs::directory_iterator(folder_)) {
            const auto file = item.path().filename().string();
            if (file.starts_with(std::string(name) + ".unreadable-")) return item.path();
        }
        return std::nullopt;
    }
    fs::path folder_, file_;
};

TEST_F(TypingHistoryOpeningTest, FirstOpeningCreatesKeyAndAnEncryptedDatabase) {
    MemorySecretStore secrets;
    InlineExecutor inline_;
    LogCapture capture;
    {
        TypingHistoryStore store(file_, secrets, testing::fakeWords({}), inline_, Clock::system());
        store.append(entry("Bonne journée à vous"), inline_);
        // Starts at a value no count can give, so a reply that never came would fail the check
        // instead of passing as an empty table.
        int rows = -1;
        store.count(inline_, [&](int n) { rows = n; });
        EXPECT_EQ(rows, 1);
    }
    // The key made at the first opening is 32 bytes long and must be in the secret store, or the
    // next launch could not read the file.
    EXPECT_EQ(secrets.item(KeychainKey::service, KeychainKey::account)->size(), 32u);
    // A brand new database goes through the column additions too, so both events are expected here
    // and not only for old tables.
    EXPECT_EQ(capture.count("history_midword_column_added"), 1u);
    EXPECT_EQ(capture.count("history_source_column_added"), 1u);
    for (const auto& e : capture.entries()) EXPECT_NE(e.level, LogLevel::warn) << e.event;

    // A plain SQLite file starts with a fixed 16-byte text ending in a NUL, hence the explicit
    // length in the comparison. The rest of the file is then searched for a word of the entry,
    // which must not appear in clear. The store's block has ended by now, so its connection is no
    // longer writing.
    std::ifstream in(file_, std::ios::binary);
    std::string header(16, '\0');
    in.read(header.data(), 16);
    EXPECT_NE(header, std::string("SQLite format 3\0", 16));
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents.find("journée"), std::string::npos);

    // A second store on the same file and key reads the row back; a second load() does nothing more.
    capture.clear();
    TypingHistoryStore again(file_, secrets, testing::fakeWords({}), inline_, Clock::system());
    again.load(inline_);
    again.load(inline_);
    int rows = -1;
    again.count(inline_, [&](int n) { rows = n; });
    EXPECT_EQ(rows, 1);
    // An empty log shows that the columns were found in place and that neither load() added,
    // imported or reset anything.
    EXPECT_TRUE(capture.entries().empty());
}

static unsigned modeOf(const fs::path& path) {
    struct stat info {};
    // A failed stat gives 01000, a bit outside the 0777 mask, so a missing file can never match an
    // expected mode.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 01000;
}

// The history holds what the user typed: only the user may read it, its write-ahead files too, and a
// database an older version left readable by others is closed to them at the next opening.
TEST_F(TypingHistoryOpeningTest, TheDatabaseAndItsWriteAheadFilesArePrivate) {
    // The second pass starts from a database that already has one row and mode 0644, which is why
    // its final count is 2 where the new one has 1.
    for (const bool leftOpenBefore : {false, true}) {
        SCOPED_TRACE(leftOpenBefore ? "left readable by others" : "new");
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        if (leftOpenBefore) {
            {
                InlineHistory before(file_, keyFilledWith(4));
                before.append(entry("Une ligne d'avant"));
            }
            ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
        }
        InlineHistory history(file_, keyFilledWith(4));
        history.append(entry("Le compte rendu est prêt"));
        ASSERT_TRUE(fs::exists(fs::path(file_.string() + "-wal"))) << "the database is open in WAL mode";
        // Checked while the history is still open, since SQLite removes the "-wal" and "-shm"
        // files when the last connection closes. The empty suffix stands for the database itself.
        for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(file_.string() + suffix), 0600u) << suffix;
        EXPECT_EQ(history.count(), leftOpenBefore ? 2 : 1);
    }
    // The folder the program makes for it is private as well.
    FakeEnvironment environment;
    // Pointing HOME at the test folder keeps the default location inside it. Asking for the
    // default path also creates its folders, as the mode checks rely on their being there.
    environment.set("HOME", folder_.string());
    const fs::path made = TypingHistoryStore::defaultFileURL(Folders(environment));
    EXPECT_EQ(modeOf(folder_ / ".local"), 0700u);
    EXPECT_EQ(modeOf(made.parent_path()), 0700u);
}

TEST_F(TypingHistoryOpeningTest, AnotherKeySetsTheOldFilesAsideAndStartsEmpty) {
    {
        InlineHistory history(file_, keyFilledWith(1));
        history.append(entry("Le texte de la veille"));
        ASSERT_EQ(history.count(), 1);
    }
    LogCapture capture;
    // A wrong key is handled as an unreadable file, not as a failure to open: the old database is
    // renamed and an empty one takes its path, so recording goes on at once.
    InlineHistory other(file_, keyFilledWith(2));
    EXPECT_EQ(other.count(), 0);
    EXPECT_EQ(capture.count("history_db_unreadable_reset"), 1u);
    other.append(entry("Un texte neuf"));
    EXPECT_EQ(other.count(), 1);

    // The old database is kept whole beside the new one, still readable with its own key.
    const auto aside = setAsideCopy("history.db");
    ASSERT_TRUE(aside);
    // Opening the renamed copy with the first key proves that it was moved untouched. A copy that
    // had been truncated or keyed again would not give this row back.
    InlineHistory old(*aside, keyFilledWith(1));
    EXPECT_EQ(testing::acceptedTexts(old.all()), std::vector<std::string>{"Le texte de la veille"});
}

TEST_F(TypingHistoryOpeningTest, ABusyDatabaseStaysClosedAndIntact) {
    {
        InlineHistory history(file_, keyFilledWith(3));
        history.append(entry("Rien ne doit se perdre"));
    }
    auto holder = testing::openKeyed(file_, keyFilledWith(3));
    // In WAL mode BEGIN EXCLUSIVE alone still lets other connections read. The exclusive locking
    // mode shuts out readers too, so the store below cannot even look at the schema.
    ASSERT_EQ(holder->exec("PRAGMA locking_mode=EXCLUSIVE;"), sqliteOk);
    ASSERT_EQ(holder->exec("BEGIN EXCLUSIVE;"), sqliteOk);
    // Taken once the lock is held, so files belonging to the holder's connection are in the list
    // and only a change made by the blocked store would show.
    const auto before = filesInFolder();
    {
        LogCapture capture;
        InlineHistory blocked(file_, keyFilledWith(3));
        // A store that could not open answers 0 rather than an error. A busy file must not be
        // confused with an unreadable one: setting it aside would take away a history that is
        // merely in use.
        EXPECT_EQ(blocked.count(), 0);
        blocked.append(entry("Pendant le verrou"));
        EXPECT_EQ(capture.count("history_db_open_failed"), 1u);  // once: a closed store does not retry
        EXPECT_EQ(capture.count("history_db_unreadable_reset"), 0u);
        EXPECT_EQ(filesInFolder(), before);
    }
    // Destroying the connection drops the lock. The last check then shows both sides: the earlier
    // row is intact, and the entry appended during the lock was dropped, not kept for later.
    holder.reset();
    InlineHistory later(file_, keyFilledWith(3));
    EXPECT_EQ(testing::acceptedTexts(later.all()), std::vector<std::string>{"Rien ne doit se perdre"});
}

TEST_F(TypingHistoryOpeningTest, KeychainRefusalLeavesEverythingUntouched) {
    MemorySecretStore secrets;
    // The read fails with an error, which is different from finding no key. Taking it for an
    // absent key would create a new one, and an existing database would then no longer open.
    secrets.failOperation(MemorySecretStore::Operation::read, -25308);
    InlineExecutor inline_;
    LogCapture capture;
    TypingHistoryStore store(file_, secrets, testing::fakeWords({}), inline_, Clock::system());
    store.append(entry("Bonne journée à vous"), inline_);
    EXPECT_EQ(capture.count("history_keychain_unavailable"), 1u);
    // Without a key the append writes nothing: no database file is made, and no item is stored in
    // place of the one that could not be read.
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_FALSE(secrets.item(KeychainKey::service, KeychainKey::account));
}

TEST_F(TypingHistoryOpeningTest, LegacyFileIsImportedOnceAndSetAside) {
    const auto key = keyFilledWith(4);
    std::vector<TypingHistoryEntry> legacy = {entry("Premier souvenir"), entry("Deuxième souvenir", "Puis"),
                                              entry("Troisième souvenir", "", EntrySource::prose)};
    // One entry has an explicit false while the others leave the field empty, so the comparison
    // after the import also tells false from absent.
    legacy[1].midWordContinuation = false;
    testing::writeLegacyFile(folder_ / "history.aes", legacy, key);
    {
        LogCapture capture;
        InlineHistory history(file_, key);
        // Compares whole entries in order, so context, source and stamps must survive the import,
        // not just the text.
        EXPECT_EQ(history.all(), legacy);
        EXPECT_EQ(capture.lastCount("history_migrated_from_aes"), 3);
    }
    EXPECT_FALSE(fs::exists(folder_ / "history.aes"));
    EXPECT_TRUE(fs::exists(folder_ / "history.aes.migrated"));

    LogCapture capture;
    // The second opening finds the legacy file under its new name and has nothing to import: the
    // count stays at 3 and no event is logged.
    InlineHistory again(file_, key);
    EXPECT_EQ(again.count(), 3);
    EXPECT_TRUE(capture.entries().empty());
}

TEST_F(TypingHistoryOpeningTest, LegacyFileThatCannotBeSetAsideIsNotImportedTwice) {
    const auto key = keyFilledWith(5);
    testing::writeLegacyFile(folder_ / "history.aes", {entry("Un souvenir"), entry("Un autre souvenir")}, key);
    // A non-empty folder under the set-aside name makes the rename fail.
    fs::create_directories(folder_ / "history.aes.migrated" / "blocker");
    // The rows go in at the first opening although the rename fails. Later openings see the same
    // legacy file, try again and log the failure, but must not add its rows again: the count stays
    // at 2 instead of growing to 4 and 6.
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        LogCapture capture;
        InlineHistory history(file_, key);
        EXPECT_EQ(history.count(), 2);
        EXPECT_EQ(capture.count("history_migration_failed"), 1u);
        EXPECT_TRUE(fs::exists(folder_ / "history.aes"));
    }
    // With the obstacle gone, the next opening finishes the pending rename. The count is still 2,
    // so it does so without inserting the rows a second time.
    fs::remove_all(folder_ / "history.aes.migrated");
    InlineHistory freed(file_, key);
    EXPECT_EQ(freed.count(), 2);
    EXPECT_FALSE(fs::exists(folder_ / "history.aes"));
    EXPECT_TRUE(fs::is_regular_file(folder_ / "history.aes.migrated"));
}

TEST_F(TypingHistoryOpeningTest, UnreadableLegacyFileStaysToBeTriedAgain) {
    const auto key = keyFilledWith(6);
    // A valid record put beside the bad one in the second case. The count of 0 there shows that an
    // import is all or nothing: one bad record keeps the good one out as well.
    const auto good = R"({"timestamp": 1, "contextBefore": "", "accepted": "Un souvenir"})";
    const struct {
        const char* label;
        std::vector<unsigned char> sealed;
    } cases[] = {
        {"sealed with another key", testing::sealLegacy(std::string("[") + good + "]", keyFilledWith(7))},
        {"one record with an unknown source",
         testing::sealLegacy(std::string("[") + good +
                                 R"(, {"timestamp": 2, "contextBefore": "", "accepted": "Deux", "source": "typed"}])",
                             key)},
        {"shorter than a nonce and a tag", std::vector<unsigned char>(20, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starting from an empty folder keeps the database of one case from being opened by the
        // next.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::ofstream(folder_ / "history.aes", std::ios::binary)
            .write(reinterpret_cast<const char*>(c.sealed.data()), static_cast<std::streamsize>(c.sealed.size()));
        LogCapture capture;
        // A failed import does not close the store: the database opens and answers, just without
        // the old rows.
        InlineHistory history(file_, key);
        EXPECT_EQ(history.count(), 0);
        EXPECT_EQ(capture.count("history_migration_failed"), 1u);
        EXPECT_TRUE(fs::exists(folder_ / "history.aes")) << "kept in place, not marked as imported";
        EXPECT_FALSE(fs::exists(folder_ / "history.aes.migrated"));
    }
}

// The file sealed with another key waits through an erase made with this one, and comes in once its
// own key is back.
TEST_F(TypingHistoryOpeningTest, LegacyFileOfAnotherKeyIsImportedWhenThatKeyReturns) {
    testing::writeLegacyFile(folder_ / "history.aes", {entry("Un souvenir d'avant")}, keyFilledWith(7));
    {
        InlineHistory history(file_, keyFilledWith(6));
        EXPECT_EQ(history.count(), 0);
        bool cleared = false;
        InlineExecutor here;
        // The clear runs and replies inline, so the flag is already set on the next line. Erasing
        // the history must not take the legacy file that this key failed to read, since its
        // content has not been imported anywhere.
        history.store().clear(here, [&] { cleared = true; });
        ASSERT_TRUE(cleared);
        EXPECT_TRUE(fs::exists(folder_ / "history.aes"));
    }
    InlineHistory rightKey(file_, keyFilledWith(7));
    EXPECT_EQ(testing::acceptedTexts(rightKey.all()), std::vector<std::string>{"Un souvenir d'avant"});
    EXPECT_TRUE(fs::exists(folder_ / "history.aes.migrated"));
}

// Once reached through a stream exception that escaped the history's queue and ended the process.
TEST_F(TypingHistoryOpeningTest, DirectoryAtTheLegacyPathIsAFailedRead) {
    // The path exists, so an import is attempted, but it cannot be read as a file. The child makes
    // the folder non-empty, so it could not be removed like a plain file either.
    fs::create_directories(folder_ / "history.aes" / "inside");
    LogCapture capture;
    InlineHistory history(file_, keyFilledWith(6));
    history.append(entry("Le texte du jour"));
    // The append is kept: a failed import costs only the old rows, not the day's recording.
    EXPECT_EQ(history.count(), 1);
    EXPECT_EQ(capture.count("history_migration_failed"), 1u);
    EXPECT_TRUE(fs::is_directory(folder_ / "history.aes"));
}

// Damaged files: cut in half, or one page in the middle overwritten. Each is set aside whole, once,
// and a fresh history takes new text.
TEST_F(TypingHistoryOpeningTest, CorruptDatabaseIsSetAsideAndAFreshOneStarts) {
    const auto key = keyFilledWith(4);
    const struct {
        const char* label;
        void (*damage)(const fs::path&);
    } cases[] = {
        {"cut in half", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }},
        {"a middle page overwritten",
         [](const fs::path& file) {
             // Opening for both reading and writing keeps the content; writing alone would
             // truncate the file and turn this into another kind of damage.
             std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
             // Rounds the middle down to a multiple of 1024: for a file of 50000 bytes, half is
             // 25000 and the write starts at 24576. The size of the file does not change, so only
             // its content can reveal the damage.
             const auto middle = static_cast<std::streamoff>(fs::file_size(file) / 2 / 1024 * 1024);
             io.seekp(middle);
             const std::string junk(1024, '\x5a');
             io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        {
            InlineHistory history(file_, key);
            // The filler is 26 bytes repeated 12 times, so 60 rows carry over 18 KB of text. The
            // file then has enough pages for its middle to lie well beyond the header.
            std::string filler;
            for (int k = 0; k < 12; ++k) filler += " et encore un peu de texte";
            for (int i = 0; i < 60; ++i)
                history.append(entry("Le texte numéro " + std::to_string(i) + filler + " pour finir."));
            ASSERT_EQ(history.count(), 60);
        }
        // Rows still waiting in the write-ahead file could stand in for damaged pages of the main
        // file and hide the damage, so the test requires that file to be missing or empty before
        // going on.
        ASSERT_FALSE(fs::exists(fs::path(file_.string() + "-wal")) && fs::file_size(file_.string() + "-wal") > 0);
        const auto size = fs::file_size(file_);
        ASSERT_GT(size, 8u * 1024);
        c.damage(file_);

        LogCapture capture;
        InlineHistory reopened(file_, key);
        // The damage must be noticed by the opening itself, before any row is returned: the count
        // comes from the fresh table, and one reset is logged.
        EXPECT_EQ(reopened.count(), 0);
        EXPECT_EQ(capture.count("history_db_corrupt_reset"), 1u);
        reopened.append(entry("Un texte neuf"));
        EXPECT_EQ(reopened.count(), 1);
        EXPECT_TRUE(setAsideCopy("history.db")) << "the damaged file is kept";
    }
}

TEST_F(TypingHistoryOpeningTest, UnreadableLegacyFileNeverReplacesAnEarlierSetAsideCopy) {
    const auto key = keyFilledWith(6);
    // A plain text marker under the set-aside name. Reading it back at the end shows whether the
    // failed import renamed or wrote over it.
    std::ofstream(folder_ / "history.aes.migrated") << "copie plus ancienne";
    const auto sealed =
        testing::sealLegacy(R"([{"timestamp": 1, "contextBefore": "", "accepted": "Un souvenir"}])", keyFilledWith(7));
    std::ofstream(folder_ / "history.aes", std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));

    LogCapture capture;
    InlineHistory history(file_, key);
    EXPECT_EQ(history.count(), 0);
    EXPECT_EQ(capture.count("history_migration_failed"), 1u);
    EXPECT_TRUE(fs::exists(folder_ / "history.aes"));
    std::ifstream earlier(folder_ / "history.aes.migrated");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), std::istreambuf_iterator<char>()),
              "copie plus ancienne");
}

TEST_F(TypingHistoryOpeningTest, SanitizeDeletesTruncatedLegacyRowsPastTheParameterLimit) {
    const auto key = keyFilledWith(8);
    // The rows are identical, and the count of 1200 deleted shows that the import does not merge
    // duplicates as an append does. The number is above 999, the default limit on bound parameters
    // in older SQLite builds, where one DELETE with a parameter per row would fail.
    std::vector<TypingHistoryEntry> legacy(1200, entry("urx", "Je dis bonjo"));
    legacy.push_back(entry("jour", "Je dis bon"));  // joins into a word: kept
    auto written = entry("urx", "Je dis bonjo");
    written.midWordContinuation = true;  // recorded knowingly: not examined
    legacy.push_back(written);
    testing::writeLegacyFile(folder_ / "history.aes", legacy, key);

    LogCapture capture;
    // "bonjo" plus "urx" gives "bonjourx", which is not in the word list, so those rows go; "bon"
    // plus "jour" gives "bonjour" and stays. The last row has the same text as the deleted ones
    // and is spared by its flag alone.
    InlineHistory history(file_, key, testing::fakeWords({"bonjour"}));
    EXPECT_EQ(testing::acceptedTexts(history.all()), (std::vector<std::string>{"jour", "urx"}));
    EXPECT_EQ(capture.lastCount("history_sanitized_legacy"), 1200);
}

TEST_F(TypingHistoryOpeningTest, OldTableWithoutTheNewColumnsReadsAsAccepted) {
    const auto key = keyFilledWith(9);
    {
        auto old = testing::openKeyed(file_, key);
        // Builds a table with neither a source nor a mid-word column, and gives the row no bundle
        // ID. Opening it must add the columns and leave the row readable, with the defaults
        // checked below.
        ASSERT_EQ(old->exec("CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT, ts REAL NOT NULL, "
                            "context_before TEXT NOT NULL, accepted TEXT NOT NULL, bundle_id TEXT, "
                            "ctx_norm TEXT NOT NULL DEFAULT '');"
                            "INSERT INTO entries (ts, context_before, accepted) VALUES (1.5, '', 'Ancienne ligne');"),
                  sqliteOk);
    }
    LogCapture capture;
    InlineHistory history(file_, key);
    const auto entries = history.all();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source, EntrySource::accept);
    EXPECT_FALSE(entries[0].midWordContinuation);
    EXPECT_FALSE(entries[0].bundleID);
    EXPECT_EQ(capture.count("history_source_column_added"), 1u);
}

}  // namespace
}  // namespace murmurelle
