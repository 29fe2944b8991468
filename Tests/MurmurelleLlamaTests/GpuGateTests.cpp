/*
 * Checks a gate that counts generations in flight and lets a caller wait, within a bound, for that
 * count to fall to zero. The fixture runs the wait on a manual executor over a fake clock, so no
 * real time is spent and lengths can be compared in milliseconds. The callback reports the time
 * the wait counted, while the clock shows the time that passed; the two part ways when the wait is
 * cancelled.
 */
#include "MurmurelleLlama/GpuGate.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/ManualExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace murmurelle {

using namespace std::chrono_literals;

TEST(GpuGateTest, CountNeverGoesBelowZero) {
    GpuGate gate;
    // An end without a beginning must leave 0: at -1, the next beginning would only bring the
    // count back to 0 and the gate would look idle.
    gate.ghostEnded();
    EXPECT_FALSE(gate.ghostActive());
    gate.ghostBegan();
    EXPECT_TRUE(gate.ghostActive());
    gate.ghostBegan();
    gate.ghostEnded();
    EXPECT_TRUE(gate.ghostActive()) << "two began, one ended";
    gate.ghostEnded();
    EXPECT_FALSE(gate.ghostActive());
}

class GpuGateWaitTest : public ::testing::Test {
protected:
    // Starts a wait, then moves virtual time 10 ms at a time (ending the generation at `endAfter`)
    // until the wait reports; returns what it reported and how long that took on the fake clock.
    struct Outcome {
        int waited;
        std::chrono::milliseconds took;
    };
    Outcome wait(int maxWaitMillis, int pollMillis, std::optional<std::chrono::milliseconds> endAfter,
                 CancelToken cancel = {}) {
        std::optional<int> result;
        const MonotonicTime start = clock_.monotonicNow();
        gate_.awaitGhostIdle(maxWaitMillis, pollMillis, executor_, cancel, [&result](int waited) { result = waited; });
        executor_.runUntilIdle();
        // The 2 s limit turns a wait that never reports into a failed expectation instead of an
        // endless loop.
        while (!result && clock_.monotonicNow() - start < 2s) {
            if (endAfter && clock_.monotonicNow() - start >= *endAfter && gate_.ghostActive()) gate_.ghostEnded();
            executor_.advance(10ms);
        }
        EXPECT_TRUE(result.has_value());
        return {result.value_or(-1),
                std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow() - start)};
    }

    FakeClock clock_;
    ManualExecutor executor_{clock_};
    GpuGate gate_;
};

TEST_F(GpuGateWaitTest, ZeroArgumentsAndAnIdleGateReturnAtOnce) {
    gate_.ghostBegan();
    EXPECT_EQ(wait(0, 30, std::nullopt).waited, 0);
    EXPECT_EQ(wait(400, 0, std::nullopt).waited, 0);
    EXPECT_EQ(wait(-5, 30, std::nullopt).took, 0ms) << "no sleep, even with a generation in flight";
    gate_.ghostEnded();
    const Outcome idle = wait(400, 30, std::nullopt);
    EXPECT_EQ(idle.waited, 0);
    EXPECT_EQ(idle.took, 0ms);
}

TEST_F(GpuGateWaitTest, WaitIsBoundedAndCountsIntervals) {
    gate_.ghostBegan();
    const Outcome stuck = wait(400, 30, std::nullopt);
    EXPECT_EQ(stuck.waited, 420) << "fourteen polls of 30 ms";
    EXPECT_GE(stuck.took, 420ms);
    EXPECT_LT(stuck.took, 440ms);

    // Polls fall at 30 and 60 ms; the generation ends at 50, so the second poll is the first to
    // see it.
    EXPECT_EQ(wait(400, 30, 50ms).waited, 60) << "ended 50 ms in: seen idle at the second poll";
    EXPECT_FALSE(gate_.ghostActive());
}

TEST_F(GpuGateWaitTest, CancelledWaitCountsWithoutWaiting) {
    gate_.ghostBegan();
    CancelToken cancel;
    cancel.cancel();
    const Outcome outcome = wait(400, 30, std::nullopt, cancel);
    EXPECT_EQ(outcome.waited, 420);
    EXPECT_EQ(outcome.took, 0ms);
}

}  // namespace murmurelle
