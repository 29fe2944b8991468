/*
 * Checks how generations replace one another. Beginning one raises a counter, cancels the running
 * task and hands it back to the caller, while a token is current only as long as the counter still
 * has its value. The task tests separate being cancelled from being finished, since waiters run at
 * the finish.
 */
#include "Murmurelle/Runtime/GenerationPlanner.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(GenerationPlannerTest, BeginningCancelsAndDetachesThePreviousTask) {
    GenerationPlanner planner;
    auto first = planner.beginGenerationDetachingPrevious();
    EXPECT_EQ(first.token.value, 1u);
    EXPECT_FALSE(first.previousTask);

    auto task = GenerationTask::make();
    planner.setCurrentTask(task);
    auto second = planner.beginGenerationDetachingPrevious();
    EXPECT_EQ(second.token.value, 2u);
    EXPECT_EQ(second.previousTask, task);
    EXPECT_TRUE(task->isCancelled());
    EXPECT_FALSE(planner.currentTask());
    EXPECT_FALSE(planner.isCurrent(first.token));
    EXPECT_TRUE(planner.isCurrent(second.token));
}

TEST(GenerationPlannerTest, CancelMakesEveryTokenStale) {
    GenerationPlanner planner;
    planner.cancel();  // nothing running: only the counter moves
    EXPECT_EQ(planner.currentGeneration(), 1u);

    const auto begun = planner.beginGenerationDetachingPrevious();
    auto task = GenerationTask::make();
    planner.setCurrentTask(task);
    planner.cancel();
    EXPECT_TRUE(task->isCancelled());
    EXPECT_FALSE(planner.isCurrent(begun.token));
    // The counter goes up on cancel as well as on begin: cancel 1, begin 2, cancel 3, begin 4.
    EXPECT_EQ(planner.beginGenerationDetachingPrevious().token.value, 4u);
}

TEST(GenerationTaskTest, WaitersRunOnceWhenTheTaskFinishes) {
    auto task = GenerationTask::make();
    int ran = 0;
    task->whenFinished([&] { ++ran; });
    task->cancel();
    EXPECT_EQ(ran, 0);  // cancelled is not finished: the job still holds the engine
    task->finish();
    // A second finish must not run the waiter again.
    task->finish();
    EXPECT_EQ(ran, 1);
    task->whenFinished([&] { ran += 10; });  // already finished: at once
    EXPECT_EQ(ran, 11);
}

}  // namespace
}  // namespace murmurelle
