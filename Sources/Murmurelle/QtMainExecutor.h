#pragma once

#include "MurmurelleBase/Executor.h"

class QObject;

namespace murmurelle {

// The main thread of the program: tasks run on Qt's event loop, posted as queued calls, delayed ones
// on single-shot timers. Any thread may post; it must be made on the thread that runs the loop,
// after the QApplication.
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
    QObject* context_;  // tasks die with it, so none runs after the executor went
};

}  // namespace murmurelle
