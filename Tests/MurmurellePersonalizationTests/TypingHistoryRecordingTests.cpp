/*
 * Covers what the store does once it is open: which entries it accepts, how many it keeps, how
 * they are queried, imported, pruned and erased. An append passes the filters, replaces an older
 * row of the same text and source, then cuts the table to its limit, so a row count alone rarely
 * tells the story and the tests also check texts, order and events. Most tests run everything
 * inline through a helper; the batch import and the threading test use their own executors to
 * control when tasks and replies run. The pending corpus is a JSON file next to the database,
 * removed once it is fully imported.
 */
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include "HistoryTestSupport.h"

#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePersonalization/KeychainKey.h"
#include "MurmurelleTesting/MemorySecretStore.h"

#include <gtest/gtest.h>
#include <optional>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <thread>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;
using testing::acceptedTexts;
using testing::entry;
using testing::InlineHistory;
using testing::keyFilledWith;

class TypingHistoryRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testing::makeTestFolder();
        file_ = folder_ / "history.db";
    }
    fs::path folder_, file_;
};

// Gives a different text for each number, so the rule of one row per text merges none of them and
// the order can be read from the number.
std::string numbered(int i) {
    return "Phrase numéro " + std::to_string(i) + " du journal";
}

TEST_F(TypingHistoryRecordingTest, EntriesRoundTripInOrder) {
    // Together the three entries cover a bundle ID present and absent, the mid-word flag true,
    // false and absent, both sources, an emoji and fractions of a second, so a column that lost
    // one of these would show.
    const std::vector<TypingHistoryEntry> written = {
        {wallTimeFromSecondsSince1970(1'712'000'000.123456), "Bonjour Madame,", " je vous écris", "org.example.Mail",
         true, EntrySource::accept},
        {wallTimeFromSecondsSince1970(1'712'000'100), "", "Réunion à 14 h 🙂", std::nullopt, std::nullopt,
         EntrySource::prose},
        {wallTimeFromSecondsSince1970(1'712'000'200.5), "Il fait", " beau", "org.example.Chat", false,
         EntrySource::accept},
    };
    {
        // Closing the first store before reading makes the second one take the rows from disk.
        InlineHistory history(file_, keyFilledWith(1));
        for (const auto& e : written) history.append(e);
    }
    InlineHistory reopened(file_, keyFilledWith(1));
    EXPECT_EQ(reopened.all(), written);
}

TEST_F(TypingHistoryRecordingTest, RecordingFilters) {
    InlineExecutor inline_;
    // Lengths count after trimming, so "   ab" has two characters and is dropped without an event.
    // For mid-word text the end of the context is joined to the entry: "supermar" plus "ché" is in
    // the word list, "bonjo" plus "urx" is not. "urx et puis" is kept because it goes on past that
    // word. Typed text must start with a known word, a capital or a digit; "rme" is none of these.
    const struct {
        const char* label;
        TypingHistoryEntry entry;
        bool recorded;
        const char* event;  // logged when not recorded, or nullptr
    } cases[] = {
        {"two characters", entry("ab"), false, nullptr},
        {"three spaces and two letters", entry("   ab"), false, nullptr},
        {"three characters once trimmed", entry(" abc "), true, nullptr},
        {"secret-looking text", entry("a8K4kL5uS8xF5lX9l"), false, "history_skipped_secretlike"},
        {"secret-looking context", entry(" et la suite", "mon jeton a8K4kL5uS8xF5lX9l"), false,
         "history_skipped_secretlike"},
        {"French one-letter word", entry("à demain"), true, nullptr},
        {"English I after a cut", entry("I think so"), false, "history_skipped_fragment"},
        {"stray letter", entry("e la maison"), false, "history_skipped_fragment"},
        {"finishes a valid word", entry("ché", "Je vais au supermar"), true, nullptr},
        {"finishes no word", entry("urx", "Je dis bonjo"), false, "history_skipped_truncated_fragment"},
        {"goes on after the word", entry("urx et puis", "Je dis bonjo"), true, nullptr},
        // What the user typed, read from a field after its first keys: the record starts inside a word.
        {"typed text cut inside its first word", entry("rme que la réunion", "", EntrySource::prose), false,
         "history_skipped_cut_start"},
        {"typed text from its first word", entry("supermarché ce soir", "", EntrySource::prose), true, nullptr},
        {"typed text from a name", entry("Ysolde viendra", "", EntrySource::prose), true, nullptr},
        {"typed text from a digit", entry("14 h demain", "", EntrySource::prose), true, nullptr},
    };
    InlineHistory history(file_, keyFilledWith(2), testing::fakeWords({"supermarché"}));
    history.store().load(inline_);  // its column events are not the filters' business
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new capture for each case keeps earlier events out, so "exactly one event" and "no
        // event" both speak of this append alone.
        LogCapture capture;
        const int before = history.count();
        history.append(c.entry);
        // Compared with the count just before, since the rows accepted in earlier cases are still
        // in the table.
        EXPECT_EQ(history.count(), before + (c.recorded ? 1 : 0));
        if (c.event)
            EXPECT_EQ(capture.count(c.event), 1u);
        else
            EXPECT_TRUE(capture.entries().empty());
    }
}

TEST_F(TypingHistoryRecordingTest, OneRowPerTextAndSource) {
    InlineHistory history(file_, keyFilledWith(3));
    auto first = entry("Merci beaucoup");
    // Same text and source but another context, so the context plays no part in finding the older
    // copy.
    auto second = entry("Merci beaucoup", "Encore");
    second.timestamp = first.timestamp + std::chrono::seconds(5);
    history.append(entry("Autre chose"));
    history.append(first);
    history.append(entry("Merci beaucoup", "", EntrySource::prose));
    history.append(second);
    const auto all = history.all();
    // Four appends leave three rows: the prose copy stands apart from the accepted one, and the
    // second accepted copy replaces the first and moves to the end instead of updating it in
    // place.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].accepted, "Autre chose");
    EXPECT_EQ(all[1].source, EntrySource::prose);
    EXPECT_EQ(all[2], second);  // the newer copy, at the end
}

TEST_F(TypingHistoryRecordingTest, TheTableKeepsTheNewest2000Rows) {
    InlineHistory history(file_, keyFilledWith(4));
    // One append past the limit, so just the oldest row goes: number 1 is missing, and number 2
    // comes first.
    for (int i = 1; i <= 2001; ++i) history.append(entry(numbered(i)));
    EXPECT_EQ(history.count(), 2000);
    const auto all = history.all();
    EXPECT_EQ(all.front().accepted, numbered(2));
    EXPECT_EQ(all.back().accepted, numbered(2001));
}

TEST_F(TypingHistoryRecordingTest, AnOversizedTableIsCutBackAtTheNextAppend) {
    // The legacy import is not capped; the next append inserts first, then cuts to 2000, so six go.
    const auto key = keyFilledWith(5);
    std::vector<TypingHistoryEntry> legacy;
    for (int i = 1; i <= 2005; ++i) legacy.push_back(entry(numbered(i)));
    testing::writeLegacyFile(folder_ / "history.aes", legacy, key);
    InlineHistory history(file_, key);
    // Reading does not trim: the count stays above the limit until something is appended.
    EXPECT_EQ(history.count(), 2005);
    history.append(entry("La dernière phrase"));
    const auto all = history.all();
    ASSERT_EQ(all.size(), 2000u);
    // 2005 imported rows and one more make 2006; cutting to 2000 removes numbers 1 to 6, which
    // leaves 7 in front.
    EXPECT_EQ(all.front().accepted, numbered(7));
    EXPECT_EQ(all.back().accepted, "La dernière phrase");
}

// Another connection holding the write lock for a moment makes an append wait, not lose its entry.
TEST_F(TypingHistoryRecordingTest, AnAppendWaitsForAnotherConnectionsShortWrite) {
    InlineHistory history(file_, keyFilledWith(7));
    // Opens the database and sets up its table before the other connection takes the lock, so that
    // the wait below is the append's own and not that of an opening.
    history.append(entry("Une première phrase."));
    ASSERT_EQ(history.count(), 1);

    auto other = testing::openKeyed(file_, keyFilledWith(7));
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the first write,
    // and the append would meet no obstacle.
    ASSERT_EQ(other->exec("BEGIN IMMEDIATE;"), sqliteOk);
    // The append blocks this thread, so the lock has to be released from another one. It holds for
    // 300 milliseconds, and the store must be willing to wait at least that long.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other->exec("COMMIT;");
    });
    history.append(entry("Une seconde phrase, écrite pendant l'autre."));
    release.join();
    EXPECT_EQ(history.count(), 2);
}

TEST_F(TypingHistoryRecordingTest, RecentAndSameContextQueries) {
    InlineHistory history(file_, keyFilledWith(6));
    // Odd numbers get a greeting with two spaces and a line break, even ones another context, so
    // five rows can match the query below once case and spacing are evened out.
    for (int i = 1; i <= 10; ++i) history.append(entry(numbered(i), i % 2 ? "Bonjour  Madame\n" : "Autre"));
    // The newest three, but handed back oldest first. A negative limit gives nothing; SQLite
    // itself would read a negative LIMIT as no limit at all.
    EXPECT_EQ(acceptedTexts(history.recent(3)), (std::vector<std::string>{numbered(8), numbered(9), numbered(10)}));
    EXPECT_TRUE(history.recent(-1).empty());

    InlineExecutor inline_;
    std::vector<TypingHistoryEntry> matching;
    history.store().entriesMatchingContext("BONJOUR madame", 2, inline_,
                                           [&](auto found) { matching = std::move(found); });
    // Numbers 1, 3, 5, 7 and 9 match and the limit keeps two. This query replies newest first, the
    // reverse of the order recent() uses.
    EXPECT_EQ(acceptedTexts(matching), (std::vector<std::string>{numbered(9), numbered(7)}));
    // Filled beforehand so that an empty result can only come from the reply. A context made of
    // blanks matches nothing, whatever the table holds.
    matching = {entry("placeholder")};
    history.store().entriesMatchingContext(" \n", 5, inline_, [&](auto found) { matching = std::move(found); });
    EXPECT_TRUE(matching.empty());
}

TEST_F(TypingHistoryRecordingTest, PendingCorpusIsImportedOnce) {
    // Beside the database, wherever that is: not in the process's own folders.
    const fs::path corpus = file_.parent_path() / "corpus-import.json";
    fs::create_directories(corpus.parent_path());
    std::ofstream(corpus) << R"(["a8F3kQ9zL2mN7pR4t", "Je vous remercie de votre retour.", "À très bientôt !"])";

    InlineHistory history(file_, keyFilledWith(7));
    LogCapture capture;
    // The return value counts the rows kept, not the texts read: the first of the three looks like
    // a secret and is filtered out as it would be in an append.
    EXPECT_EQ(history.importPending(), 2);
    EXPECT_EQ(capture.count("history_skipped_secretlike"), 1u);
    EXPECT_EQ(capture.lastCount("corpus_import_done"), 2);
    // Removing the file is what marks the import as done, so the second call finds nothing and
    // returns 0.
    EXPECT_FALSE(fs::exists(corpus));
    EXPECT_EQ(history.importPending(), 0);

    const auto all = history.all();
    ASSERT_EQ(all.size(), 2u);
    // A corpus text has no context or application of its own: it is stored as prose with an empty
    // context, and the bundle ID is supplied by the import.
    EXPECT_EQ(all[0].source, EntrySource::prose);
    EXPECT_EQ(all[0].bundleID, "com.intercom.conversations");
    EXPECT_TRUE(all[0].contextBefore.empty());
}

// What one entry holds is capped, recorded or imported: a text of 100 KB keeps its start, a context of
// as much keeps its end, each within the cap and on a character's boundary.
TEST_F(TypingHistoryRecordingTest, AnEntryHoldsAtMostTheCapOfText) {
    std::string sentence;
    while (sentence.size() < 100'000) sentence += "Une très longue phrase écrite sans fin, ";
    InlineHistory history(file_, keyFilledWith(7));
    history.append(entry(sentence + "fin.", "Au début du contexte. " + sentence + "juste avant."));
    const auto all = history.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_LE(all[0].accepted.size(), TypingHistoryStore::maxEntryBytes);
    // The lower bound shows that the text is cut near the cap and not dropped or cut at some
    // earlier sentence. Stepping back to a character's boundary costs at most three bytes in
    // UTF-8, well within the eight allowed.
    EXPECT_GT(all[0].accepted.size(), TypingHistoryStore::maxEntryBytes - 8);
    EXPECT_TRUE(sentence.starts_with(all[0].accepted));
    EXPECT_LE(all[0].contextBefore.size(), TypingHistoryStore::maxEntryBytes + 8);
    // The closing words are there, so the context lost its start: what stands right before the
    // entry is the part worth keeping.
    EXPECT_TRUE(all[0].contextBefore.ends_with(", juste avant."));
    EXPECT_TRUE(text::isValidUtf8(all[0].accepted) && text::isValidUtf8(all[0].contextBefore));

    // One string of a megabyte in the corpus is one row of the cap, not of the megabyte.
    std::ofstream(file_.parent_path() / "corpus-import.json")
        << nlohmann::json::array({sentence + sentence + sentence + sentence + sentence + sentence + sentence +
                                  sentence + sentence + sentence + "Et encore."})
               .dump();
    // Ten copies of the sentence pass a million bytes, yet they stay one text and one row. With
    // the entry appended above that makes two, and the newest is the imported one.
    EXPECT_EQ(history.importPending(), 1);
    ASSERT_EQ(history.count(), 2);
    EXPECT_LE(history.recent(1)[0].accepted.size(), TypingHistoryStore::maxEntryBytes);
}

// A corpus of several batches: the history answers between two of them, and the import, cut by a quit
// after its first batch, goes on from there at the next launch rather than from the start.
TEST_F(TypingHistoryRecordingTest, ALargeCorpusIsImportedByBatchesAndResumedAfterAQuit) {
    // Three full batches and a last one of 10, so the import has several places to stop and ends
    // on a partial batch.
    constexpr int texts = 3 * int(TypingHistoryStore::importBatchSize) + 10;
    nlohmann::json corpus = nlohmann::json::array();
    for (int i = 0; i < texts; ++i) corpus.push_back(numbered(i));
    const fs::path file = file_.parent_path() / "corpus-import.json";
    std::ofstream(file) << corpus.dump();

    // Runs its tasks one at a time when the test says, as a busy queue would.
    struct SteppedQueue final : Executor {
        std::deque<Task> tasks;
        void post(Task task) override { tasks.push_back(std::move(task)); }
        // The delay is ignored: a delayed task simply joins the end of the line, so the order
        // depends on the steps the test takes and not on time.
        void postAfter(std::chrono::nanoseconds, Task task) override { post(std::move(task)); }
        bool isCurrent() const override { return true; }
        bool runOne() {
            if (tasks.empty()) return false;
            // The task leaves the queue before it runs, so whatever it posts lines up behind the
            // tasks already waiting. This is what lets a count slip in between two batches.
            Task task = std::move(tasks.front());
            tasks.pop_front();
            task();
            return true;
        }
    };
    FakeClock clock;
    SteppedQueue queue;
    std::vector<int> countsMeanwhile;
    {
        TypingHistoryStore store(file_, keyFilledWith(7), testing::fakeWords({}), queue, clock);
        // The reply must not come at all in this part, neither before the store is destroyed nor
        // while the remaining tasks are run afterwards.
        store.importPendingIfNeeded(queue, [](int) { ADD_FAILURE() << "the quit came before the end"; });
        // The launch reads the history while the import runs.
        std::function<void(int)> counted = [&](int rows) {
            countsMeanwhile.push_back(rows);
            // Each reply asks again until a whole batch is in the table, which keeps a count
            // waiting alongside the import's own tasks.
            if (rows < int(TypingHistoryStore::importBatchSize)) store.count(queue, counted);
        };
        // The first count is queued after the import has been requested. The loop then runs single
        // tasks until a count sees rows, and leaving the block at that point destroys the store in
        // the middle of the import.
        store.count(queue, counted);
        while (countsMeanwhile.empty() || countsMeanwhile.back() == 0) ASSERT_TRUE(queue.runOne());
    }
    // Runs what the destroyed store left in the queue, so its last tasks finish before a second
    // store opens the file.
    while (queue.runOne()) {
    }
    EXPECT_EQ(countsMeanwhile.front(), 0) << "answered before the first batch";
    EXPECT_EQ(countsMeanwhile.back(), int(TypingHistoryStore::importBatchSize)) << "answered between two batches";
    ASSERT_TRUE(fs::exists(file)) << "kept for the next launch";

    // The first launch stamped its rows with the clock's time before this step. Subtracting the
    // hour again further down picks out exactly those rows.
    clock.advance(std::chrono::hours(1));
    InlineHistory history(file_, keyFilledWith(7));
    // The batch the queue held at the quit ran to its end as well.
    const int keptFromFirst = history.count();
    // A multiple of the batch size means no batch was stored in part. The second launch must then
    // import just the remainder: after two batches, for instance, one more batch and the last 10
    // texts.
    EXPECT_EQ(keptFromFirst % int(TypingHistoryStore::importBatchSize), 0);
    EXPECT_LT(keptFromFirst, texts);
    EXPECT_EQ(history.importPending(), texts - keptFromFirst);
    EXPECT_FALSE(fs::exists(file));
    const auto all = history.all();
    ASSERT_EQ(all.size(), std::size_t(texts));
    // Every text is there once and in the order of the file, across both launches, so the resumed
    // import neither skipped nor repeated one at the join.
    for (int i = 0; i < texts; ++i) EXPECT_EQ(all[std::size_t(i)].accepted, numbered(i));
    EXPECT_EQ(std::count_if(
                  all.begin(), all.end(),
                  [&](const TypingHistoryEntry& e) { return e.timestamp == clock.wallNow() - std::chrono::hours(1); }),
              keptFromFirst)
        << "the batches of the first launch kept, not imported again";
    EXPECT_EQ(history.importPending(), 0);
}

TEST_F(TypingHistoryRecordingTest, UnreadableCorpusIsKept) {
    // Beside the database, wherever that is: not in the process's own folders.
    const fs::path corpus = file_.parent_path() / "corpus-import.json";
    fs::create_directories(corpus.parent_path());
    // An object instead of an array, an array with a number in it, and text that is not valid
    // JSON. The second one holds a good string, and the count of 0 shows that it is not imported
    // on its own. Each pass overwrites the file, while the database is shared and stays empty.
    for (const char* contents : {R"({"texts": ["Bonjour à tous"]})", R"(["Bonjour à tous", 3])", "[\"non fermé"}) {
        SCOPED_TRACE(contents);
        std::ofstream(corpus) << contents;
        InlineHistory history(file_, keyFilledWith(8));
        EXPECT_EQ(history.importPending(), 0);
        EXPECT_TRUE(fs::exists(corpus));
        EXPECT_EQ(history.count(), 0);
    }
    fs::remove(corpus);
}

TEST_F(TypingHistoryRecordingTest, PruneDeletesShortSingleTokens) {
    InlineHistory history(file_, keyFilledWith(9));
    // Deleted are single words of up to five characters once trimmed: "chats" has five, "abcdef"
    // six, and "le chat" is two words. "étés" takes six bytes in UTF-8, as many as "abcdef", yet
    // it goes because characters are counted.
    for (const char* text : {"chats", "  chat  ", "abcdef", "le chat", "étés"}) history.append(entry(text));
    LogCapture capture;
    EXPECT_EQ(history.prune(), 3);
    EXPECT_EQ(capture.lastCount("corpus_pruned"), 3);
    EXPECT_EQ(acceptedTexts(history.all()), (std::vector<std::string>{"abcdef", "le chat"}));
}

TEST_F(TypingHistoryRecordingTest, ClearErasesFilesAndKey) {
    MemorySecretStore secrets;
    InlineExecutor inline_;
    TypingHistoryStore store(file_, secrets, testing::fakeWords({}), inline_, Clock::system());
    // The append opens the database and creates the key. The legacy and set-aside files are
    // written after it, so the opening has not seen them and their removal is due to the clear
    // alone.
    store.append(entry("Bonne journée à vous"), inline_);
    const auto oldKey = secrets.item(KeychainKey::service, KeychainKey::account);
    std::ofstream(folder_ / "history.aes") << "x";
    std::ofstream(folder_ / "history.aes.migrated") << "x";
    std::ofstream(folder_ / "history.db.unreadable-20240101T000000Z") << "x";

    LogCapture capture;
    store.clear(inline_);
    EXPECT_EQ(capture.count("history_cleared"), 1u);
    // An empty folder means that the database, its write-ahead files and the three files above are
    // all gone, the legacy ones included.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 0);
    EXPECT_FALSE(secrets.item(KeychainKey::service, KeychainKey::account));

    // The store remains usable after a clear: the next operation creates a database and a key
    // again. The new key has to differ, since putting the old one back would undo its erasure.
    int rows = -1;
    store.count(inline_, [&](int n) { rows = n; });
    EXPECT_EQ(rows, 0);
    const auto newKey = secrets.item(KeychainKey::service, KeychainKey::account);
    ASSERT_TRUE(newKey);
    EXPECT_NE(newKey, oldKey);
    EXPECT_TRUE(fs::exists(file_));
}

TEST_F(TypingHistoryRecordingTest, SizeDoesNotCreateTheFile) {
    InlineHistory history(file_, keyFilledWith(10));
    InlineExecutor inline_;
    std::int64_t size = -1;
    // Asking for the size only looks at the disk: with no file the answer is 0, and neither a
    // database nor its table is created for the question.
    history.store().sizeBytes(inline_, [&](std::int64_t n) { size = n; });
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(fs::exists(file_));
    history.append(entry("Bonne journée à vous"));
    history.store().sizeBytes(inline_, [&](std::int64_t n) { size = n; });
    EXPECT_GT(size, 0);
}

TEST_F(TypingHistoryRecordingTest, OperationsRunOnTheQueueAndReplyOnTheCaller) {
    FakeClock clock;
    ManualExecutor main(clock);
    std::vector<std::string> texts;
    {
        SerialQueue queue("history");
        // Work goes to the queue's thread and replies to the main executor, which runs them when
        // the test lets it. The store is declared after the queue, so it is destroyed first, while
        // the queue still exists.
        TypingHistoryStore store(file_, keyFilledWith(11), testing::fakeWords({}), queue, Clock::system());
        bool appended = false;
        // Empty until the reply comes, so the later comparison with false fails both when the
        // entry was kept and when no reply arrived.
        std::optional<bool> refusedStored;
        store.append(entry("Bonne journée à vous"), main, [&](bool stored) { appended = stored; });
        store.append(entry("ok"), main, [&](bool stored) { refusedStored = stored; });
        store.allEntries(main, [&](auto entries) {
            EXPECT_TRUE(main.isCurrent());
            texts = acceptedTexts(entries);
        });
        // The three operations go through one serial queue in order, so once the texts have
        // arrived the replies of both appends have already run and can be checked without another
        // wait.
        EXPECT_TRUE(main.runUntil([&] { return !texts.empty(); }));
        EXPECT_TRUE(appended);
        EXPECT_EQ(refusedStored, false);  // too short: the caller is told it was not kept
        store.count(main, [](int) {});    // still queued when the store goes
    }
    // One text only: the refused entry left no row behind, and the copy made in the reply outlives
    // the store.
    EXPECT_EQ(texts, std::vector<std::string>{"Bonne journée à vous"});
}

}  // namespace
}  // namespace murmurelle
