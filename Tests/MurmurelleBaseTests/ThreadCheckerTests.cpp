/*
 * Checks which thread a ThreadChecker accepts, how detach() lets the next asking thread take it
 * over, and that MURMURELLE_CHECK_THREAD ends the process where checks are on. Helper threads are
 * joined at once, so the locals they capture by reference outlive them and are not used by two
 * threads together.
 */
#include "MurmurelleBase/ThreadChecker.h"

#include <gtest/gtest.h>

#include <thread>

namespace murmurelle {
namespace {

static bool isCurrentOnAnotherThread(const ThreadChecker& checker) {
    // Starts as true, so a false result can only come from the checker's answer on the other
    // thread.
    bool current = true;
    std::thread([&] { current = checker.isCurrent(); }).join();
    return current;
}

TEST(ThreadCheckerTest, BelongsToItsThreadUntilDetached) {
    ThreadChecker checker;
    EXPECT_TRUE(checker.isCurrent());
    EXPECT_FALSE(isCurrentOnAnotherThread(checker));

    checker.detach();  // handed over: the next thread to ask owns it
    std::thread([&] {
        EXPECT_TRUE(checker.isCurrent());
        EXPECT_TRUE(checker.isCurrent());
    }).join();
    EXPECT_FALSE(checker.isCurrent()) << "the thread that made it no longer owns it";
}

class MainThreadOnly {
public:
    int touch() {
        MURMURELLE_CHECK_THREAD(thread_);
        return ++touches_;
    }

private:
    int touches_ = 0;
    ThreadChecker thread_;
};

TEST(ThreadCheckerDeathTest, UseOffItsThreadStopsADebugBuild) {
    MainThreadOnly object;
    EXPECT_EQ(object.touch(), 1);
    if (!MURMURELLE_DCHECKS_ON) GTEST_SKIP() << "thread checks are compiled out of this build";
    // This style runs the death statement in a freshly executed test process instead of a bare
    // fork, which suits a statement that starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { object.touch(); }).join(), "used off the thread it belongs to");
}

}  // namespace
}  // namespace murmurelle
