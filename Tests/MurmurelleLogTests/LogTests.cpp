/*
 * Checks the log from the JSON of one entry up to the shared writer, with its rotation by size,
 * its concurrent callers and the capture that sees what is logged. `append` only hands a line over
 * and `drain` waits until it has been dealt with, so a test drains before it looks at the file.
 * The fixture gives each writer test a folder named after the process and the test.
 */
#include "MurmurelleLog/Log.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurelleLog/LogWriter.h"

#include "MurmurelleBase/Folders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <thread>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const fs::path& path) {
    std::vector<std::string> out;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class LogWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("murmurelle-log-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was killed may have left files under the same
        // name.
        fs::remove_all(folder_);
        // Neither folder is made here; creating them is part of what the writer is tested for.
        file_ = folder_ / "Logs" / "Murmurelle.log";
    }
    void TearDown() override { fs::remove_all(folder_); }

    static LogEntry entry(std::string event, std::optional<std::int64_t> count = std::nullopt) {
        return LogEntry{"2026-03-01T09:41:07.052Z", LogLevel::info, LogModule::context, std::move(event), count};
    }
    // Replaces the file's content with `bytes` copies of one character and no newline. It does not
    // create folders, so the parent must exist.
    static void fill(const fs::path& path, std::size_t bytes, char c = 'x') {
        std::ofstream(path, std::ios::binary) << std::string(bytes, c);
    }

    fs::path folder_;
    fs::path file_;
};

TEST(LogEntryTest, LineShapeAndKeyOrder) {
    // The text is compared whole, since parsing it would hide a change in key order.
    const LogEntry withCount{"2026-03-01T09:41:07.052Z", LogLevel::info, LogModule::context, "corpus_pruned", 12};
    EXPECT_EQ(
        encodeLogEntry(withCount),
        R"({"ts":"2026-03-01T09:41:07.052Z","level":"info","module":"context","event":"corpus_pruned","count":12})");
    // A count of zero is still written; only an absent count leaves the key out, as the next entry
    // shows.
    const LogEntry zero{"t", LogLevel::warn, LogModule::ui, "tone_load_corrupt_reset", 0};
    EXPECT_EQ(encodeLogEntry(zero),
              R"({"ts":"t","level":"warn","module":"ui","event":"tone_load_corrupt_reset","count":0})");
    const LogEntry none{"t", LogLevel::error, LogModule::predictor, "llama_load_failed", std::nullopt};
    EXPECT_EQ(encodeLogEntry(none), R"({"ts":"t","level":"error","module":"predictor","event":"llama_load_failed"})");
}

TEST(LogEntryTest, TimestampIsUtcWithMilliseconds) {
    using namespace std::chrono;
    // 52 milliseconds must be padded to ".052", and a whole second still prints ".000".
    const WallTime t = WallTime(seconds(1772358067) + milliseconds(52));
    EXPECT_EQ(LogWriter::timestamp(t), "2026-03-01T09:41:07.052Z");
    EXPECT_EQ(LogWriter::timestamp(WallTime(seconds(0))), "1970-01-01T00:00:00.000Z");
}

TEST(LogEntryTest, NamesRoundTrip) {
    for (auto m : {LogModule::ax, LogModule::overlay, LogModule::input, LogModule::context, LogModule::predictor,
                   LogModule::ui, LogModule::log})
        EXPECT_EQ(fromString<LogModule>(toString(m)), m);
    EXPECT_EQ(fromString<LogLevel>("warn"), LogLevel::warn);
    // An unknown name gives an empty result, not a default level.
    EXPECT_FALSE(fromString<LogLevel>("debug").has_value());
}

TEST_F(LogWriterTest, CreatesFolderAndFileAndAppendsLines) {
    LogWriter writer(file_);
    EXPECT_EQ(writer.queueLabel(), "dev.tessaravin.Murmurelle.log");
    writer.append(entry("history_cleared"));
    writer.append(entry("corpus_pruned", 3));
    writer.drain();
    const auto written = lines(file_);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(written[1])["count"], 3);
    // The closing newline lets the next append start on a line of its own.
    EXPECT_EQ(readFile(file_).back(), '\n');

    fs::remove(file_);  // deleted while running: the next line creates it again
    writer.append(entry("history_cleared"));
    writer.drain();
    EXPECT_EQ(lines(file_).size(), 1u);
}

TEST_F(LogWriterTest, RotatesAtOneMillionBytesNotBefore) {
    LogWriter writer(file_);
    // Nothing is queued yet, but the folder has to exist before `fill` runs, because its stream
    // would fail without a word.
    writer.drain();
    // One byte under the limit, so the line goes into this same file and takes it past a million.
    fill(file_, 999'999);
    writer.append(entry("below"));
    writer.drain();
    EXPECT_FALSE(fs::exists(file_.string() + ".1"));
    EXPECT_GT(fs::file_size(file_), 1'000'000u) << "the check comes before the line: one line may overflow";

    fs::remove(file_);
    // Exactly at the limit already rotates: the old bytes move to ".1" untouched and the new line
    // starts a fresh file.
    fill(file_, 1'000'000);
    writer.append(entry("at_limit"));
    writer.drain();
    ASSERT_TRUE(fs::exists(file_.string() + ".1"));
    EXPECT_EQ(fs::file_size(file_.string() + ".1"), 1'000'000u);
    ASSERT_EQ(lines(file_).size(), 1u);
    EXPECT_NE(lines(file_)[0].find("at_limit"), std::string::npos);
}

TEST_F(LogWriterTest, RotationDropsTheOldestCopy) {
    LogWriter writer(file_);
    writer.drain();
    fill(file_, 1'000'000, 'L');
    // Each copy has its own size and letter, so the checks can tell which one moved where: the
    // live file to ".1", the ten bytes to ".2", the twenty to ".3", and the thirty are gone.
    fill(file_.string() + ".1", 10, '1');
    fill(file_.string() + ".2", 20, '2');
    fill(file_.string() + ".3", 30, '3');
    writer.append(entry("fresh"));
    writer.drain();
    EXPECT_EQ(fs::file_size(file_.string() + ".1"), 1'000'000u);
    EXPECT_EQ(readFile(file_.string() + ".2"), std::string(10, '1'));
    EXPECT_EQ(readFile(file_.string() + ".3"), std::string(20, '2'));
    EXPECT_FALSE(fs::exists(file_.string() + ".4"));
    EXPECT_EQ(lines(file_).size(), 1u);
}

TEST_F(LogWriterTest, UnwritableLineIsDroppedQuietly) {
    fs::create_directories(folder_);
    // A plain file named Logs blocks both creating the folder and opening the log inside it.
    std::ofstream(folder_ / "Logs") << "a file where the folder should be";
    LogWriter writer(file_);
    EXPECT_NO_THROW({
        writer.append(entry("lost"));
        writer.drain();
    });
    EXPECT_FALSE(fs::exists(file_));
    // A second line after the failure shows that the writer still takes work and that `drain`
    // still returns.
    writer.append(entry("still_running"));
    writer.drain();
}

TEST_F(LogWriterTest, ConcurrentCallersProduceWholeLines) {
    LogWriter writer(file_);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&writer, t] {
            // Eight threads of 200 lines make 1600. Lines mixed together would change that number
            // or fail to parse.
            for (int i = 0; i < 200; ++i) writer.append(entry("ghost_apply_llm", t * 1000 + i));
        });
    // Joined before the drain, as a thread still running could append after it.
    for (auto& thread : threads) thread.join();
    writer.drain();
    const auto written = lines(file_);
    ASSERT_EQ(written.size(), 1600u);
    // With exceptions turned off, bad JSON comes back as a discarded value, so the failure message
    // can show the line.
    for (const auto& line : written) ASSERT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
}

TEST(LogTest, SharedLogWritesUnderTheStateFolderAndFeedsCaptures) {
    // Made before the calls so that it sees all three.
    LogCapture capture;
    Log::info(LogModule::context, "corpus_import_done", 4);
    Log::warn(LogModule::ui, "allowlist_load_corrupt_reset");
    Log::error(LogModule::predictor, "model_download_failed", 0);
    EXPECT_EQ(capture.count("corpus_import_done"), 1u);
    EXPECT_EQ(capture.lastCount("corpus_import_done"), 4);
    EXPECT_EQ(capture.lastCount("allowlist_load_corrupt_reset"), std::nullopt);
    // Entries keep the order of the calls, so index 2 is the error.
    EXPECT_EQ(capture.entries()[2].level, LogLevel::error);

    LogWriter::shared().drain();
    const fs::path file = Folders(Environment::process()).logFile();
    EXPECT_EQ(file.parent_path().parent_path(), Folders(Environment::process()).stateHome());
    const auto written = lines(file);
    // The shared file may hold lines from earlier in the process or from before it, so only a
    // minimum is checked and the last line is the one read.
    ASSERT_GE(written.size(), 3u);
    const auto last = nlohmann::json::parse(written.back());
    EXPECT_EQ(last["event"], "model_download_failed");
    EXPECT_EQ(last["count"], 0);
    EXPECT_EQ(last["module"], "predictor");
}

}  // namespace
}  // namespace murmurelle
