// The typing history on a real encrypted file: recording 2,000 entries one at a time (each its own
// transaction), reading them all back, and, side by side, a bare autocommit INSERT on the same kind
// of database, so the cost of the filters and the transaction reads as a ratio.
#include "MurmurellePersonalization/SqliteConnection.h"
#include "MurmurellePersonalization/SymmetricKey.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include "MurmurelleBase/Executor.h"
#include "Support/TimingReporter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;

// Both sides of the ratio write this many rows and per_append divides by it, while the 2000 in the
// benchmark names is plain text that does not follow a change here.
constexpr int kEntries = 2000;

// The process id keeps concurrent runs apart and the name keeps the benchmarks of one run apart.
// Whatever the folder held is deleted first, so no database of that name may still be open when
// this is called again.
fs::path freshFolder(const char* name) {
    const fs::path folder = fs::temp_directory_path() / ("murmurelle-bench-" + std::to_string(::getpid())) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Each call gives the same key, which lets a second store open the file a first one wrote. The
// array has exactly SymmetricKey::size bytes, and the result of fromBytes is dereferenced
// unchecked.
SymmetricKey benchKey() {
    std::array<unsigned char, SymmetricKey::size> bytes;
    bytes.fill(0x5a);
    return *SymmetricKey::fromBytes(bytes);
}

// Entries differ by number and lie one second apart: sample(5) is stamped 1712000005 and accepts "
// de la réunion numéro 5 de demain". Both insert benchmarks draw their rows from here, so they
// write the same texts.
TypingHistoryEntry sample(int i) {
    return {wallTimeFromSecondsSince1970(1'712'000'000.0 + i),
            "Bonjour Madame, je vous écris au sujet",
            " de la réunion numéro " + std::to_string(i) + " de demain",
            "org.example.Mail",
            false,
            EntrySource::accept};
}

WordValidity noWords() {
    return [](std::string_view) { return false; };
}

void fill(TypingHistoryStore& store, Executor& executor) {
    for (int i = 0; i < kEntries; ++i) store.append(sample(i), executor);
}

void BM_Append2000OneByOne(benchmark::State& state) {
    InlineExecutor executor;
    for (auto _ : state) {
        // The folder, the store and its opening are rebuilt for each iteration outside the timing,
        // so every pass starts from an empty database. The store is destroyed at the end of the
        // body, with the clock running again.
        state.PauseTiming();
        const fs::path folder = freshFolder("append");
        TypingHistoryStore store(folder / "history.db", benchKey(), noWords(), executor, Clock::system());
        store.load(executor);  // the key derivation is the opening's cost, not the appends'
        state.ResumeTiming();
        fill(store, executor);
    }
    // Rate and invert together give seconds per append: 3 iterations make 6,000 appends, and if
    // they took 3 s the counter reads 0.0005.
    state.counters["per_append"] = benchmark::Counter(double(kEntries) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BareInsert2000(benchmark::State& state) {
    const auto key = benchKey();
    std::string passphrase;
    // Two hex digits per byte, so 0x5a becomes "5a"; the third char of pair holds the terminating
    // zero.
    for (unsigned char byte : key.bytes()) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        passphrase += pair;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = freshFolder("bare");
        int result = 0;
        auto db = SqliteConnection::open(folder / "history.db", result);
        // The key is set before the first statement reaches the encrypted file.
        db->key(passphrase);
        db->exec("PRAGMA journal_mode=WAL;");
        // In WAL mode, NORMAL leaves out the sync at each commit and syncs at checkpoints, so the
        // loop below does not wait on the disk for every row.
        db->exec("PRAGMA synchronous=NORMAL;");
        db->exec(
            "CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT, ts REAL NOT NULL, context_before TEXT "
            "NOT NULL, accepted TEXT NOT NULL, bundle_id TEXT, ctx_norm TEXT NOT NULL DEFAULT '', mid_word "
            "INTEGER, source TEXT NOT NULL DEFAULT 'accept');");
        state.ResumeTiming();
        for (int i = 0; i < kEntries; ++i) {
            const auto e = sample(i);
            // Prepared anew for each row, and with no BEGIN around the loop each step commits its
            // own transaction. The entry is declared before the statement and so outlives it.
            auto insert = db->prepare(
                "INSERT INTO entries (ts, context_before, accepted, bundle_id, ctx_norm, mid_word, source) "
                "VALUES (?, ?, ?, ?, ?, ?, ?);");
            insert.bindDouble(1, secondsSince1970(e.timestamp));
            insert.bindText(2, e.contextBefore);
            insert.bindText(3, e.accepted);
            insert.bindOptionalText(4, e.bundleID);
            insert.bindText(5, "");
            insert.bindInt(6, 0);
            insert.bindText(7, "accept");
            insert.step();
        }
    }
    state.counters["per_append"] = benchmark::Counter(double(kEntries) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LoadAll2000(benchmark::State& state) {
    InlineExecutor executor;
    const fs::path folder = freshFolder("load");
    {
        TypingHistoryStore store(folder / "history.db", benchKey(), noWords(), executor, Clock::system());
        fill(store, executor);
    }
    TypingHistoryStore store(folder / "history.db", benchKey(), noWords(), executor, Clock::system());
    // Loading ahead of the loop keeps the opening out of the measured reads.
    store.load(executor);
    std::size_t rows = 0;
    for (auto _ : state) {
        // The callback must have run by the time the call returns, since rows is read on the next
        // line; the inline executor serves that. The counter reports the count from the last read.
        store.allEntries(executor, [&](TypingHistoryStore::Entries entries) { rows = entries.size(); });
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}

void BM_FirstOpening(benchmark::State& state) {
    InlineExecutor executor;
    const fs::path folder = freshFolder("open");
    {
        TypingHistoryStore store(folder / "history.db", benchKey(), noWords(), executor, Clock::system());
        fill(store, executor);
    }
    // A new store per iteration makes load open the file again each time. Nothing is paused, so
    // construction and destruction count too, while the filling above stays outside.
    for (auto _ : state) {
        TypingHistoryStore store(folder / "history.db", benchKey(), noWords(), executor, Clock::system());
        store.load(executor);
    }
}

// A fixed iteration count becomes part of the reported name, as in "/iterations:3", and main looks
// the results up by that full name: change the count here and there together.
BENCHMARK(BM_Append2000OneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareInsert2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadAll2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpening)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    const int rc = murmurelle::bench::runBenchmarks(argc, argv, [](const murmurelle::bench::TimingReporter& reporter) {
        // No ratio is printed when either result is absent, for instance when a filter left one
        // benchmark out.
        if (auto ratio = reporter.ratio("BM_Append2000OneByOne/iterations:3", "BM_BareInsert2000/iterations:3"))
            std::printf("append through the store / bare autocommit insert: %.2fx\n", *ratio);
    });
    std::error_code ignored;
    // This is the parent of every folder freshFolder made in this process, so the two paths must
    // stay alike. With the error code passed, a failed removal does not throw and the benchmarks'
    // own result is still returned.
    std::filesystem::remove_all(
        std::filesystem::temp_directory_path() / ("murmurelle-bench-" + std::to_string(::getpid())), ignored);
    return rc;
}
