#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleBase/BlockingWaits.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/PostAndReply.h"
#include "MurmurelleBase/SequenceBound.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleBase/WeakPtr.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace murmurelle {
namespace {

TEST(LifetimeTest, WatchesEndWithTheOwnerOrAtInvalidate) {
    LifetimeWatch orphan;
    EXPECT_FALSE(orphan.isValid()) << "a watch of nothing is never valid";

    auto lifetime = std::make_unique<Lifetime>();
    const LifetimeWatch first = lifetime->watch();
    EXPECT_TRUE(first.isValid());
    lifetime->invalidate();
    EXPECT_FALSE(first.isValid()) << "invalidate() drops the replies of the old round";
    const LifetimeWatch second = lifetime->watch();
    EXPECT_TRUE(second.isValid()) << "and later watches are valid again";
    lifetime.reset();
    EXPECT_FALSE(second.isValid());

    int calls = 0;
    Lifetime owner;
    auto reply = guarded(owner.watch(), [&](int add) { calls += add; });
    reply(2);
    owner.invalidate();
    reply(5);
    EXPECT_EQ(calls, 2);
}

struct Widget {
    int value = 7;
    WeakPtrFactory<Widget> weakFactory{this};  // last member
};

TEST(WeakPtrTest, AnswersNullOnceTheObjectIsGone) {
    auto widget = std::make_unique<Widget>();
    const WeakPtr<Widget> weak = widget->weakFactory.weakPtr();
    EXPECT_TRUE(widget->weakFactory.hasWeakPtrs());
    ASSERT_TRUE(weak);
    EXPECT_EQ(weak->value, 7);
    widget.reset();
    EXPECT_FALSE(weak);
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(WeakPtr<Widget>().get(), nullptr);
}

struct Tally {
    int total = 0;
    std::string last;
    void add(int amount, const std::string& label) {
        total += amount;
        last = label;
    }
    WeakPtrFactory<Tally> weakFactory{this};  // last member
};

TEST(BindWeakTest, CallsTheMethodWithBoundArgumentsFirstUntilTheObjectGoes) {
    auto tally = std::make_unique<Tally>();
    auto addThree = bindWeak(&Tally::add, tally->weakFactory.weakPtr(), 3);
    addThree("premier");
    addThree("second");
    EXPECT_EQ(tally->total, 6) << "a bound argument is passed again on every call";
    EXPECT_EQ(tally->last, "second");
    auto addAny = bindWeak(&Tally::add, tally->weakFactory.weakPtr());
    addAny(10, "libre");
    EXPECT_EQ(tally->total, 16);

    tally->weakFactory.invalidateWeakPtrs();
    addThree("perdu");
    EXPECT_EQ(tally->total, 16) << "dropped once the pointers are invalid";
    tally.reset();
    addAny(1, "après");  // nothing to call, nothing touched
}

// Another thread only learns that an owner was there a moment ago: it asks maybeValid(), and a
// dereference or a true check there stops a debug or sanitized build.
TEST(WeakPtrDeathTest, OffTheOwnersThreadOnlyTheHintIsAllowed) {
    auto widget = std::make_unique<Widget>();
    const WeakPtr<Widget> weak = widget->weakFactory.weakPtr();
    ASSERT_TRUE(weak.get()) << "the first thread to ask owns the pointer";
    bool hint = false;
    std::thread([&] { hint = weak.maybeValid() && weak.watch().maybeValid(); }).join();
    EXPECT_TRUE(hint);
    if (!MURMURELLE_DCHECKS_ON) GTEST_SKIP() << "thread checks are compiled out of this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { (void)weak.get(); }).join(), "used off the thread it belongs to");
    EXPECT_DEATH(std::thread([&] { (void)weak.watch().isValid(); }).join(), "used off the thread it belongs to");
    widget.reset();
    std::thread([&] { hint = weak.maybeValid(); }).join();
    EXPECT_FALSE(hint) << "gone is gone, on any thread";
}

TEST(WeakPtrTest, AWatchBelongsToTheThreadItIsFirstAskedOn) {
    // Made on one thread, handed to the one it lives on before any reply: that one owns it.
    std::unique_ptr<Widget> widget;
    WeakPtr<Widget> weak;
    std::thread([&] {
        widget = std::make_unique<Widget>();
        weak = widget->weakFactory.weakPtr();
    }).join();
    EXPECT_EQ(weak->value, 7);
    EXPECT_TRUE(weak.watch().isValid());
    widget.reset();
    EXPECT_FALSE(weak);
}

TEST(BlockingWaitsDeathTest, AWaitOnAThreadThatMustNotWaitStopsADebugBuild) {
    SerialQueue queue("drained");
    queue.drain();  // a worker, or a test between its tasks, may wait
    EXPECT_TRUE(ScopedDisallowWaits::waitsAllowed());
    {
        const ScopedDisallowWaits mainThread;
        EXPECT_FALSE(ScopedDisallowWaits::waitsAllowed());
        bool elsewhere = false;
        std::thread([&] { elsewhere = ScopedDisallowWaits::waitsAllowed(); }).join();
        EXPECT_TRUE(elsewhere) << "only the thread that said so";
        if (MURMURELLE_DCHECKS_ON) {
            GTEST_FLAG_SET(death_test_style, "threadsafe");
            EXPECT_DEATH(queue.drain(), "SerialQueue::drain on a thread that must not wait");
        }
    }
    EXPECT_TRUE(ScopedDisallowWaits::waitsAllowed());

    // A test's manual executor runs the program's tasks as the main thread runs them.
    FakeClock clock;
    ManualExecutor main(clock);
    bool allowedInTask = true;
    main.post([&] { allowedInTask = ScopedDisallowWaits::waitsAllowed(); });
    main.runUntilIdle();
    EXPECT_FALSE(allowedInTask);
    EXPECT_TRUE(ScopedDisallowWaits::waitsAllowed());
}

// An owner on the test's main thread that asks a queue for work and shows the answer.
class Caller {
public:
    Caller(Executor& main, int& replies) : main_(main), replies_(replies) {}
    void ask(Executor& queue, UniqueFunction<std::string()> work) {
        postAndReply(queue, main_, weak_.watch(), std::move(work), [this, replies = &replies_](std::string answer) {
            ++*replies;  // counted without touching `this`, so a wrong call shows in any build
            answers_.push_back(std::move(answer));
        });
    }
    std::vector<std::string> answers_;

private:
    Executor& main_;
    int& replies_;
    WeakPtrFactory<Caller> weak_{this};  // last member
};

TEST(PostAndReplyTest, ReplyDroppedWhenItsCallerDied) {
    FakeClock clock;
    ManualExecutor main(clock);
    SerialQueue queue("test.reply");
    std::promise<void> release;
    auto released = release.get_future().share();
    bool workRan = false;
    int replies = 0;

    auto caller = std::make_unique<Caller>(main, replies);
    caller->ask(queue, [released, &workRan] {
        released.wait();  // the caller dies while its work is still running
        workRan = true;
        return std::string("late");
    });
    caller.reset();
    release.set_value();
    queue.drain();
    EXPECT_TRUE(workRan) << "the work itself is not called off";
    ASSERT_EQ(main.pendingCount(), 1u) << "the reply was posted home";
    main.runUntilIdle();  // and does nothing there
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(main.pendingCount(), 0u);
}

TEST(PostAndReplyTest, ReplyIsPostedToTheCallerNeverRunInline) {
    FakeClock clock;
    ManualExecutor main(clock);
    InlineExecutor inlineQueue;  // runs the work inside post(): the reply must still wait for main
    int replies = 0;
    Caller caller(main, replies);
    caller.ask(inlineQueue, [] { return std::string("un"); });
    EXPECT_TRUE(caller.answers_.empty());
    main.runUntilIdle();
    EXPECT_EQ(caller.answers_, (std::vector<std::string>{"un"}));

    // Queue and caller the same executor: neither the work nor the reply runs inside the call.
    caller.ask(main, [] { return std::string("deux"); });
    EXPECT_EQ(caller.answers_.size(), 1u);
    main.runUntilIdle();
    EXPECT_EQ(caller.answers_, (std::vector<std::string>{"un", "deux"}));

    SerialQueue queue("test.home");
    std::optional<bool> workOnQueue, replyOnMain;
    std::optional<int> value;
    postAndReply(
        queue, main,
        [&] {
            workOnQueue = queue.isCurrent();
            return std::make_unique<int>(42);  // results may be move-only
        },
        [&](std::unique_ptr<int> result) {
            replyOnMain = main.isCurrent();
            value = *result;
        });
    ASSERT_TRUE(main.runUntil([&] { return value.has_value(); }));
    EXPECT_TRUE(*workOnQueue);
    EXPECT_TRUE(*replyOnMain);
    EXPECT_EQ(*value, 42);

    bool voidDone = false;
    postAndReply(
        queue, main, [] {}, [&] { voidDone = true; });
    postAndReply(
        queue, main, [] { return 1; }, nullptr);  // nobody waits: nothing is posted home
    queue.drain();
    EXPECT_FALSE(voidDone);
    main.runUntilIdle();
    EXPECT_TRUE(voidDone);
    EXPECT_EQ(main.pendingCount(), 0u);
}

// Records the threads it lives on, so a test can tell where it was made, used and destroyed.
struct ThreadLog {
    std::thread::id made, used, destroyed;
};
class Counter {
public:
    Counter(int start, ThreadLog& log) : count_(start), log_(log) { log_.made = std::this_thread::get_id(); }
    ~Counter() { log_.destroyed = std::this_thread::get_id(); }
    int add(int n) {
        log_.used = std::this_thread::get_id();
        return count_ += n;
    }

private:
    int count_;
    ThreadLog& log_;
};

TEST(SequenceBoundTest, CreatedUsedAndDestroyedOnItsQueue) {
    FakeClock clock;
    ManualExecutor main(clock);
    SerialQueue queue("test.bound");
    std::thread::id queueThread;
    queue.post([&] { queueThread = std::this_thread::get_id(); });
    ThreadLog log;
    std::vector<int> seen;
    {
        SequenceBound<Counter> counter(queue, 10, std::ref(log));
        counter.post([](Counter& c) { c.add(1); });
        Lifetime home;
        for (int n : {2, 3})
            counter.postAndReply(
                main, home.watch(), [n](Counter& c) { return c.add(n); }, [&](int total) { seen.push_back(total); });
        main.runUntil([&] { return seen.size() == 2; });
    }  // the handle goes: destruction is posted behind every call
    queue.drain();
    EXPECT_EQ(seen, (std::vector<int>{13, 16}));
    EXPECT_NE(queueThread, std::thread::id());
    EXPECT_EQ(log.made, queueThread);
    EXPECT_EQ(log.used, queueThread);
    EXPECT_EQ(log.destroyed, queueThread);
}

TEST(SequenceBoundTest, ReplyOfABoundObjectDroppedWhenItsCallerDied) {
    FakeClock clock;
    ManualExecutor main(clock);
    SerialQueue queue("test.bound2");
    ThreadLog log;
    SequenceBound<Counter> counter(queue, 0, std::ref(log));
    std::promise<void> release;
    auto released = release.get_future().share();
    counter.post([released](Counter&) { released.wait(); });

    bool replied = false;
    auto owner = std::make_unique<Widget>();
    counter.postAndReply(
        main, owner->weakFactory.watch(), [](Counter& c) { return c.add(1); }, [&](int) { replied = true; });
    owner.reset();  // the caller dies while its call waits on the queue
    Lifetime round;
    counter.postAndReply(
        main, round.watch(), [](Counter& c) { return c.add(1); }, [&](int) { replied = true; });
    round.invalidate();  // or it starts over, and the old round's replies are stale
    release.set_value();
    queue.drain();
    main.runUntilIdle();
    EXPECT_FALSE(replied);

    // Moving the handle moves the object, not a copy; reset() ends it on the queue.
    SequenceBound<Counter> moved = std::move(counter);
    EXPECT_TRUE(counter.isNull());
    std::optional<int> total;
    Lifetime home;
    moved.postAndReply(
        main, home.watch(), [](Counter& c) { return c.add(5); }, [&](int t) { total = t; });
    ASSERT_TRUE(main.runUntil([&] { return total.has_value(); }));
    EXPECT_EQ(*total, 7);
    moved.reset();
    EXPECT_TRUE(moved.isNull());
    queue.drain();
    EXPECT_EQ(log.destroyed, log.made);
}

}  // namespace
}  // namespace murmurelle
