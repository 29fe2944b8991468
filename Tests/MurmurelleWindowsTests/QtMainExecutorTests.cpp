#include "Murmurelle/QtMainExecutor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace murmurelle {
namespace {

void spinUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(QtMainExecutor, RunsPostedTasksInOrderOnTheEventLoopNeverInline) {
    QtMainExecutor main;
    EXPECT_TRUE(main.isCurrent());
    std::vector<int> order;
    main.post([&] { order.push_back(1); });
    main.post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    spinUntil([&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(QtMainExecutor, TasksFromOtherThreadsAndDelayedTasksReachTheMainThread) {
    QtMainExecutor main;
    std::atomic<bool> onMain{false};
    std::atomic<int> done{0};
    std::thread worker([&] {
        EXPECT_FALSE(main.isCurrent());
        main.post([&] {
            onMain = main.isCurrent();
            ++done;
        });
        main.postAfter(std::chrono::milliseconds(30), [&] { ++done; });
    });
    worker.join();
    spinUntil([&] { return done == 2; });
    EXPECT_TRUE(onMain);
    EXPECT_EQ(done, 2);
}

TEST(QtMainExecutor, TasksGoOnInsideANestedLoopThatATaskRuns) {
    QtMainExecutor main;
    std::vector<int> order;
    main.post([&] {
        order.push_back(1);
        // A modal dialog's loop, say: the tasks posted before and during it must not wait for its end.
        main.post([&] { order.push_back(3); });
        QEventLoop nested;
        main.post([&] {
            order.push_back(4);
            nested.quit();
        });
        nested.exec();
        order.push_back(5);
    });
    main.post([&] { order.push_back(2); });
    spinUntil([&] { return order.size() == 5; });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

// What a task holds may own a thread that posts once more as it stops (an engine's last reply): the
// executor drops its tasks while a post still works, and drops what those posts brought too.
TEST(QtMainExecutor, TasksNotRunAreDroppedFirstAndWhatTheirEndPostsIsDroppedToo) {
    struct PostsWhenDestroyed {
        Executor* executor;
        std::shared_ptr<int> reachedDrop;
        ~PostsWhenDestroyed() {
            std::thread stopping([executor = executor, reached = reachedDrop] {
                executor->post([reached] { ++*reached; });  // never runs: the executor is going
            });
            stopping.join();
        }
    };
    auto runs = std::make_shared<int>(0);
    std::weak_ptr<int> watch = runs;
    {
        QtMainExecutor main;
        auto holder = std::make_shared<PostsWhenDestroyed>(&main, runs);
        main.post([holder] {});
        main.postAfter(std::chrono::hours(1), [holder] {});
        holder.reset();
    }
    EXPECT_EQ(*runs, 0);
    EXPECT_EQ(watch.use_count(), 1) << "a task posted while the executor went was kept";
}

}  // namespace
}  // namespace murmurelle
