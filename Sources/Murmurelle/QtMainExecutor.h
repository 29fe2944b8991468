#pragma once

#include "MurmurelleBase/Executor.h"

#include <deque>
#include <mutex>

class QObject;

namespace murmurelle {

// The main thread of the program: tasks run on Qt's event loop, one queued call each, delayed ones
// on single-shot timers. Any thread may post; it must be made on the thread that runs the loop,
// after the QApplication. The tasks themselves cross threads through a queue under a mutex, and the
// queued call only says that one is there: Qt's event queue is invisible to ThreadSanitizer, a mutex
// is not, so what a worker wrote before posting is seen as written before the task runs.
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
    // Runs the oldest task posted; each post queues one call of it, so tasks run in their order, and
    // one at a time even inside a nested event loop.
    void runOne();

    std::mutex mutex_;
    std::deque<Task> tasks_;  // under `mutex_`; those not run yet die with the executor
    QObject* context_;  // the queued calls die with it, so none runs after the executor went
};

}  // namespace murmurelle
