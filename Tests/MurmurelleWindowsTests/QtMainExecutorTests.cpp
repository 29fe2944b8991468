#include "Murmurelle/QtMainExecutor.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace murmurelle
