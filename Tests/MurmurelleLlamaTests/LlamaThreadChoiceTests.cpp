// The compute threads a generation takes beside other programs, from two readings of the processors.
#include "MurmurelleLlama/Private/LlamaThreadChoice.h"

#include "LlamaTestSupport.h"
#include "MurmurelleLlama/Private/LlamaModel.h"

#include <gtest/gtest.h>

#include <string>

namespace murmurelle {

namespace {

// Readings `seconds` apart on `processors` processors, on which the other programs kept `othersBusy`
// processors busy and this process `own`.
std::pair<ProcessorTimes, ProcessorTimes> readings(unsigned processors, double seconds, double othersBusy,
                                                   double own = 0) {
    // The counters start well above zero, so a choice made from totals instead of differences
    // would give wrong counts.
    const ProcessorTimes before{processors, 1000, 5000, 20};
    ProcessorTimes after = before;
    // Elapsed time is summed over the processors: 0.2 seconds on six of them adds 1.2.
    after.elapsedSeconds += seconds * processors;
    // Busy time includes this process's own share, which has to be subtracted to find what the
    // others used.
    after.busySeconds += (othersBusy + own) * seconds;
    after.ownSeconds += own * seconds;
    return {before, after};
}

}  // namespace

TEST(LlamaThreadChoiceTest, TakesTheProcessorsOthersLeaveIdleUpToTheMost) {
    struct Case {
        const char* what;
        unsigned processors;
        double othersBusy;
        double own;
        std::int32_t most;
        std::int32_t expected;
    };
    // The idle share is the processors less what others kept busy, at least one and at most
    // `most`. With six processors, 4.2 busy leaves 1.8 and gives two threads, while 4.6 leaves 1.4
    // and gives one. This is not rounding to the nearest: 0.35 busy on four leaves 3.65 and still
    // gives three, where 0.1 leaves 3.9 and gives four. In the second case 3.1 are busy, but 3.0
    // of them are our own, so the full count stays.
    const Case cases[] = {
        {"a quiet machine keeps the loaded count", 6, 0.1, 0, 3, 3},
        {"this process's own spinning threads are not another program", 6, 0.1, 3.0, 3, 3},
        {"four busy programs on six processors leave two", 6, 4.0, 0, 3, 2},
        {"a processor idle three quarters of the time counts", 6, 4.2, 0, 3, 2},
        {"one busy more than half the time does not", 6, 4.6, 0, 3, 1},
        {"every processor busy still leaves one thread", 6, 7.5, 0, 3, 1},
        {"eight processors beside four busy keep four", 8, 4.0, 0, 4, 4},
        {"a quiet machine rises to every processor", 4, 0.1, 0, 4, 4},
        {"a desktop busy a third of a processor keeps one", 4, 0.35, 0, 4, 3},
        {"beside four busy loops on four processors, one thread", 4, 4.0, 0.5, 4, 1},
    };
    for (const Case& c : cases) {
        const auto [before, after] = readings(c.processors, 0.2, c.othersBusy, c.own);
        EXPECT_EQ(LlamaThreadChoice::threadsFor(before, after, c.most), c.expected) << c.what;
    }
}

TEST(LlamaThreadChoiceTest, ReadingsTooCloseOrOnOtherProcessorsDecideNothing) {
    const auto [before, after] = readings(6, 0.02, 6);
    EXPECT_EQ(LlamaThreadChoice::threadsFor(before, after, 3), std::nullopt) << "two ticks say nothing";

    const auto [six, later] = readings(6, 0.5, 6);
    // Only the processor count differs from a pair that is otherwise far enough apart, so the
    // count alone must cause the refusal.
    ProcessorTimes fewer = later;
    fewer.processors = 4;
    EXPECT_EQ(LlamaThreadChoice::threadsFor(six, fewer, 3), std::nullopt) << "the affinity changed between them";

    // The object carries its last choice and an earlier reading from call to call, so the order of
    // these calls matters.
    LlamaThreadChoice choice(3);
    EXPECT_EQ(choice.choose(std::nullopt), 3) << "no reading: the loaded count";
    EXPECT_EQ(choice.choose(six), 3) << "a first reading has nothing to compare with";
    EXPECT_EQ(choice.choose(later), 1) << "all six busy since";
    // Copies of `later` with only the elapsed time moved on: no busy time was added, so every
    // processor was idle in between.
    ProcessorTimes soon = later;
    soon.elapsedSeconds += 0.01 * 6;
    EXPECT_EQ(choice.choose(soon), 1) << "too soon: the last choice stays";
    ProcessorTimes quietLater = later;
    quietLater.elapsedSeconds += 0.5 * 6;
    EXPECT_EQ(choice.choose(quietLater), 3) << "quiet since the last full reading";

    // Loaded with half the processors, the count rises to all of them once they are seen idle.
    const auto [start, quiet] = readings(6, 0.5, 0.1);
    // The second argument is the count used before any measure and the first is the ceiling. With
    // 0.1 busy on six, 5.9 are idle, which gives all six.
    LlamaThreadChoice rising(6, 3);
    EXPECT_EQ(rising.choose(start), 3) << "the loaded count until a measure";
    EXPECT_EQ(rising.choose(quiet), 6);
}

TEST(LlamaThreadChoiceTest, ReadsTheProcessorsOfTheMaskFromProcStat) {
    // The total line and cpu0 are outside the mask and must not be added in. The cpu3 line has
    // only eight numbers, so the last two columns have to be optional.
    const std::string procStat =
        "cpu  900 90 300 9000 10 0 5 0 0 0\n"
        "cpu0 100 0 50 1000 0 0 0 0 0 0\n"
        "cpu2 200 10 40 800 5 1 2 3 0 0\n"
        "cpu3 300 20 60 700 5 0 3 0\n"
        "intr 12345 0 0\n"
        "ctxt 999\n";
    const auto times = LlamaThreadChoice::parse(procStat, {2, 3}, 100, 1.5);
    ASSERT_TRUE(times);
    EXPECT_EQ(times->processors, 2u);
    // Ticks at 100 a second: cpu2 gives 200+10+40+1+2+3 = 256 and cpu3 gives 300+20+60+0+3+0 =
    // 383, so 6.39 seconds.
    EXPECT_DOUBLE_EQ(times->busySeconds, (256 + 383) / 100.0) << "user, nice, system, irq, softirq, steal";
    // Idle and iowait add 800+5 for cpu2 and 700+5 for cpu3, which makes 2149 ticks or 21.49
    // seconds.
    EXPECT_DOUBLE_EQ(times->elapsedSeconds, (256 + 805 + 383 + 705) / 100.0) << "with idle and iowait";
    EXPECT_DOUBLE_EQ(times->ownSeconds, 1.5);

    // A partial answer would understate the processors, so a missing line, an empty mask or an
    // unreadable number each give no reading at all.
    EXPECT_FALSE(LlamaThreadChoice::parse(procStat, {2, 5}, 100, 0)) << "a processor without its line";
    EXPECT_FALSE(LlamaThreadChoice::parse(procStat, {}, 100, 0));
    EXPECT_FALSE(LlamaThreadChoice::parse("cpu2 abc\n", {2}, 100, 0));
    EXPECT_TRUE(LlamaThreadChoice::read()) << "this machine's own reading";
}

TEST(LlamaThreadChoiceTest, AModelLoadedWithACountKeepsIt) {
    LlamaModel model;
    ASSERT_TRUE(model.load(testing::tinyModelPath(), 64, 2));
    // Repeated because a first reading has nothing to compare with and could not change the count
    // anyway.
    for (int i = 0; i < 3; ++i) model.fitThreadsToIdleProcessors();
    EXPECT_EQ(model.threads(), 2);
    model.unload();
    EXPECT_EQ(model.threads(), 0);
}

}  // namespace murmurelle
