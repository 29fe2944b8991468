#pragma once

#include "MurmurelleBase/Executor.h"

#include <deque>
#include <memory>
#include <mutex>

class QObject;
class QSocketNotifier;

namespace murmurelle {

// The main thread of the program: tasks run on Qt's event loop, those waiting each time it comes round,
// delayed ones on single-shot timers. Any thread may post; it must be made on the thread that runs the
// loop, after the QApplication. Nothing a worker makes goes through Qt's event queue, which
// ThreadSanitizer cannot see into: the task waits in a queue under a mutex, and the worker only wakes
// the loop through an eventfd that a socket notifier of the main thread watches. So what a worker wrote
// before posting is seen as written before the task runs. Its tasks run where waits are disallowed
// (ScopedDisallowWaits): the program's work on the main thread never waits for another thread.
class QtMainExecutor final : public Executor {
public:
    QtMainExecutor();
    ~QtMainExecutor() override;
    QtMainExecutor(const QtMainExecutor&) = delete;
    QtMainExecutor& operator=(const QtMainExecutor&) = delete;

    void post(Task task) override;
    void postAfter(std::chrono::nanoseconds delay, Task task) override;
    bool isCurrent() const override;

private:
    // Runs the tasks that wait, oldest first, waking the loop again before each while more wait: tasks
    // run in their order, and go on inside a nested loop that a task starts.
    void runPending();
    void wake();
    // Destroys the queued tasks, and those their destruction posts, until none is left.
    void dropPending();

    std::mutex mutex_;
    std::deque<Task> tasks_;  // under `mutex_`; those not run yet die with the executor, first
    const int wakeFd_;        // an eventfd: readable while a task may be waiting
    QObject* context_;        // the timers die with it, so none runs after the executor went
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace murmurelle
