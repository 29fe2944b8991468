// The whole program started on a history at its cap of long texts, each one phrase repeated, as quoted
// mails and signatures leave it: the personal data is built while the main loop keeps answering, and a
// quit does not wait for it.
#include "ProgramRun.h"

#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "MurmurellePlatform/FileSecretStore.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <time.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace murmurelle::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Instrumented code runs several times slower; the limits are the user's, for the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 5;
#else
constexpr int kSlowdown = 1;
#endif
constexpr auto kLongestStall = 50ms * kSlowdown;
constexpr auto kQuitLimit = 2s * kSlowdown;

// The longest the main loop went without running a timer due every 2 ms, from its first tick on: as the
// main thread's own processor time between two ticks, so that a busy machine's other programs, which
// take the processor from it now and then, do not count as the program's stalls; and as the time on the
// wall, for the report.
class StallWatch {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = SteadyClock::now();
            const auto worked = threadTime();
            if (last_) {
                longest_ = std::max(longest_, worked - lastWorked_);
                longestOnTheWall_ =
                    std::max(longestOnTheWall_, std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_));
            }
            last_ = now;
            lastWorked_ = worked;
        });
        timer_.start();
    }
    std::chrono::milliseconds longest() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
    }
    std::chrono::milliseconds longestOnTheWall() const { return longestOnTheWall_; }

private:
    static std::chrono::nanoseconds threadTime() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    QTimer timer_;
    std::optional<SteadyClock::time_point> last_;
    std::chrono::nanoseconds lastWorked_{0};
    std::chrono::nanoseconds longest_{0};
    std::chrono::milliseconds longestOnTheWall_{0};
};

// 2,000 texts of about 4 KB, each a number, then one sentence over and over; the names in it are
// capitalised mid-sentence, for the lexicon to learn.
std::string corpusOfOnePhrase() {
    const std::string phrase = "Merci pour votre message, je transmets votre demande à Martin dès lundi matin. ";
    nlohmann::json texts = nlohmann::json::array();
    for (int i = 0; i < TypingHistoryStore::maxEntries; ++i) {
        std::string text = "Message " + std::to_string(i) + " : ";
        while (text.size() + phrase.size() <= TypingHistoryStore::maxEntryBytes) text += phrase;
        texts.push_back(text);
    }
    return texts.dump();
}

bool personalDataBuilt(ProgramRun& run, const LogCapture& log) {
    auto& predictor = run.app().predictor();
    return predictor.historySnapshot().size() == std::size_t(TypingHistoryStore::maxEntries) &&
           predictor.learnedLexicon().entries().contains("martin") && log.contains("corpus_suffix_array_built");
}

std::chrono::milliseconds quit(std::unique_ptr<ProgramRun>& run) {
    const auto start = SteadyClock::now();
    run->app().quit();
    run->root().stop();
    run.reset();
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}

TEST(LargeHistoryScenario, RepetitiveHistory) {
    ScenarioHome home("repetitive-history");
    useTinyModels();
    writeSettings(home.folders(), "\"personalizationEnabled\": true");
    const Folders folders = home.folders();
    const fs::path corpus = TypingHistoryStore::defaultFileURL(folders).parent_path() / "corpus-import.json";
    write(corpus, corpusOfOnePhrase());

    // The texts imported as the program imports them, under the key it reads; every word taken as valid,
    // which the program's dictionaries would check for minutes.
    {
        FileSecretStore secrets(FileSecretStore::defaultFolder(folders));
        InlineExecutor inline_;
        TypingHistoryStore history(
            TypingHistoryStore::defaultFileURL(folders), secrets, [](std::string_view) { return true; }, inline_,
            Clock::system());
        int imported = -1;
        history.importPendingIfNeeded(inline_, [&](int added) { imported = added; });
        ASSERT_EQ(imported, TypingHistoryStore::maxEntries) << "the texts were refused: the test would show nothing";
    }

    // Every start after it: the history is read, the names learnt, the model loaded and handed the corpus.
    {
        LogCapture log;
        StallWatch stalls;
        const auto started = SteadyClock::now();
        auto run = std::make_unique<ProgramRun>();
        ASSERT_TRUE(run->launched());
        run->desktop().type("Bonjour, je ");  // the model loads for the first suggestion
        ASSERT_TRUE(runLoopUntil([&] { return personalDataBuilt(*run, log); }, 60s))
            << "history " << run->app().predictor().historySnapshot().size() << ", lexicon "
            << run->app().predictor().learnedLexicon().count() << ", corpus indexed "
            << log.contains("corpus_suffix_array_built") << ", model ready " << run->app().predictor().isModelReady();
        const auto built = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
        ::testing::Test::RecordProperty("personalDataBuiltMs", std::to_string(built.count()));
        ::testing::Test::RecordProperty("longestStallMs", std::to_string(stalls.longest().count()));
        ::testing::Test::RecordProperty("longestStallOnTheWallMs", std::to_string(stalls.longestOnTheWall().count()));
        EXPECT_LT(stalls.longest(), kLongestStall) << "the main loop stopped answering while the data was built ("
                                                   << stalls.longestOnTheWall().count() << " ms on the wall)";
        EXPECT_LT(quit(run), kQuitLimit);
    }

    // Quit while the engine indexes the corpus it was just handed.
    {
        auto run = std::make_unique<ProgramRun>();
        ASSERT_TRUE(run->launched());
        run->desktop().type("Bonjour, je ");
        ASSERT_TRUE(runLoopUntil([&] { return run->app().predictor().isModelReady(); }, 60s));
        EXPECT_LT(quit(run), kQuitLimit);
    }
}

}  // namespace
}  // namespace murmurelle::testing
