/*
 * Exercises the manual executor, the serial queue and the observable through what a caller can
 * see: order, timing and what happens to work that never runs. The manual executor shares a fake
 * clock with its test, so its delays pass only inside advance() and the expected orders are exact.
 * The serial queue runs on a real thread, so those tests need a drain, a join, an atomic or a
 * future before they read what a task wrote. Its stop comes last in a test, because later posts
 * are dropped.
 */
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;

TEST(ManualExecutorTest, RunsDelayedTasksAtTheirDueTimeInOrder) {
    FakeClock clock;
    ManualExecutor executor(clock);
    std::vector<int> order;
    const auto start = clock.monotonicNow();
    executor.postAfter(50ms, [&] { order.push_back(50); });
    // Posted after the 50 ms task yet due first: order follows due time, not posting order. Its
    // own nested post is due at 15 + 15 = 30, which puts it ahead of 50 although it was posted
    // last.
    executor.postAfter(15ms, [&] {
        order.push_back(15);
        EXPECT_EQ(clock.monotonicNow() - start, 15ms);
        executor.postAfter(15ms, [&] { order.push_back(30); });
    });
    executor.post([&] { order.push_back(0); });
    EXPECT_TRUE(order.empty()) << "posting never runs the task inside the call";

    executor.advance(14ms);
    EXPECT_EQ(order, (std::vector<int>{0}));
    executor.advance(1ms);  // due exactly at the delay
    EXPECT_EQ(order, (std::vector<int>{0, 15}));
    // One step from 15 to 50 crosses two due times, including that of a task which did not exist
    // when the test began.
    executor.advance(35ms);
    EXPECT_EQ(order, (std::vector<int>{0, 15, 30, 50}));
    EXPECT_EQ(clock.monotonicNow() - start, 50ms);
}

TEST(ManualExecutorTest, ScheduledTaskDroppedBeforeItsTimeNeverRuns) {
    FakeClock clock;
    ManualExecutor executor(clock);
    bool ran = false;
    {
        // The handle owns the timer: leaving this block destroys it, and the advance to 20 ms then
        // passes the due time with nothing to run.
        ScheduledTask timer = schedule(executor, 10ms, [&] { ran = true; });
        EXPECT_TRUE(timer.isArmed());
    }
    executor.advance(20ms);
    EXPECT_FALSE(ran);

    ScheduledTask kept = schedule(executor, 10ms, [&] { ran = true; });
    executor.advance(10ms);
    EXPECT_TRUE(ran);
}

TEST(SerialQueueTest, RunsInOrderOffTheCaller) {
    SerialQueue queue("test.queue");
    std::vector<int> seen;
    // The index is captured by value because the loop moves on before the queue reaches the task.
    // The vector needs no lock: only the queue touches it until drain() returns.
    for (int i = 0; i < 100; ++i) queue.post([&seen, i] { seen.push_back(i); });
    queue.drain();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(SerialQueueTest, DelayedTasksWaitAndStopDropsLatePosts) {
    SerialQueue queue("test.delay");
    std::atomic<int> ran{0};
    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> waited{0};
    queue.postAfter(20ms, [&] {
        // Stored before the counter goes up, so the loop that polls the counter cannot leave while
        // this is still 0. The cast rounds down: 19.9 ms would count as 19 and fail.
        waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        ++ran;
    });
    while (ran.load() == 0) std::this_thread::sleep_for(1ms);
    EXPECT_GE(waited.load(), 20);
    queue.stopAndJoin();
    queue.post([&] { ++ran; });
    EXPECT_EQ(ran.load(), 1);
}

TEST(SerialQueueTest, StoppingRunsWhatIsQueuedAndDropsWhatIsNotDue) {
    SerialQueue queue("test.stop");
    std::promise<void> release;
    // Shared, because the waiting task captures a copy and a plain future can only be moved.
    std::shared_future<void> gate = release.get_future().share();
    std::vector<std::string> ran;
    std::mutex ranMutex;
    auto note = [&](std::string what) {
        std::lock_guard lock(ranMutex);
        ran.push_back(std::move(what));
    };
    queue.post([gate] { gate.wait(); });  // holds the queue while the rest is posted
    queue.post([&] { note("queued"); });
    queue.post([] { throw std::runtime_error("a task's own failure"); });
    queue.post([&] { note("after the throw"); });
    queue.postAfter(1h, [&] { note("not due"); });
    // The stop needs a thread of its own: it waits for the queued tasks, and the first of those
    // waits for the release below. Called here directly, it would never return.
    std::thread stopper([&] { queue.stopAndJoin(); });
    std::this_thread::sleep_for(20ms);  // lets the stop come while the tasks still wait
    release.set_value();
    stopper.join();
    queue.post([&] { note("posted after"); });
    EXPECT_EQ(ran, (std::vector<std::string>{"queued", "after the throw"}));
}

// A caller that waits on what a dropped task would have done must not wait forever: the task, and the
// promise it holds, die by the time the stop or the late post returns.
TEST(SerialQueueTest, ADroppedTaskBreaksThePromiseItHolds) {
    // Polls with a zero wait, so a promise that is still pending gives false instead of hanging
    // the test. A delivered value also gives false, since get() then returns without throwing.
    auto isBroken = [](std::future<int>& answer) {
        if (answer.wait_for(0s) != std::future_status::ready) return false;
        try {
            answer.get();
        } catch (const std::future_error& error) {
            return error.code() == std::future_errc::broken_promise;
        }
        return false;
    };
    SerialQueue queue("test.broken");
    std::promise<int> notDue;
    auto notDueAnswer = notDue.get_future();
    // Moving the promise into the closure makes the task its only owner, so destroying the task
    // unrun is what breaks the promise.
    queue.postAfter(1h, [promise = std::move(notDue)]() mutable { promise.set_value(1); });
    std::promise<int> queued;
    auto queuedAnswer = queued.get_future();
    EXPECT_TRUE(queue.tryPost([promise = std::move(queued)]() mutable { promise.set_value(2); }));
    queue.stopAndJoin();
    EXPECT_EQ(queuedAnswer.get(), 2);
    EXPECT_TRUE(isBroken(notDueAnswer)) << "a delayed task not due at the stop goes with the stop";

    std::promise<int> late;
    auto lateAnswer = late.get_future();
    EXPECT_FALSE(queue.tryPost([promise = std::move(late)]() mutable { promise.set_value(3); }));
    EXPECT_TRUE(isBroken(lateAnswer));
    std::promise<int> lateDelayed;
    auto lateDelayedAnswer = lateDelayed.get_future();
    queue.postAfter(1ms, [promise = std::move(lateDelayed)]() mutable { promise.set_value(4); });
    EXPECT_TRUE(isBroken(lateDelayedAnswer));
}

TEST(SerialQueueDeathTest, WaitingOnItselfAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SerialQueue queue("test.self");
            queue.post([&] { queue.drain(); });
            queue.stopAndJoin();
        },
        "drained from its own thread");
    // The sleep keeps the child process alive until the queue's thread reaches the delete;
    // returning early would count as not dying.
    EXPECT_DEATH(
        {
            auto* queue = new SerialQueue("test.self");
            queue->post([queue] { delete queue; });
            std::this_thread::sleep_for(10s);
        },
        "destroyed from its own thread");
}

TEST(ObservableTest, NotifiesOnChangeWhileSubscribed) {
    Observable<int> value(1);
    std::vector<int> seen;
    {
        Subscription subscription = value.observe([&](const int& v) { seen.push_back(v); });
        value.set(1);  // unchanged: no notification
        value.set(2);
    }
    value.set(3);
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

}  // namespace
}  // namespace murmurelle
