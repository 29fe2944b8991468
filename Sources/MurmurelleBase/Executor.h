#pragma once

#include "MurmurelleBase/CancelToken.h"
#include "MurmurelleBase/UniqueFunction.h"

#include <chrono>
#include <utility>

namespace murmurelle {

// Where work runs. Posting never runs the task inside the call; tasks posted with the same delay run
// one by one in the order of posting. Every implementation may be posted to from any thread.
class Executor {
public:
    using Task = UniqueFunction<void()>;

    virtual ~Executor() = default;

    virtual void post(Task task) = 0;
    // Delays are measured on the executor's own monotonic time (virtual time in tests).
    virtual void postAfter(std::chrono::nanoseconds delay, Task task) = 0;
    // True while the calling thread is the one that runs this executor's tasks.
    virtual bool isCurrent() const = 0;
};

// A delayed task that its owner can call off; dropping the handle calls it off too, so a timer
// never outlives the object that armed it.
class ScheduledTask {
public:
    ScheduledTask() = default;
    explicit ScheduledTask(CancelToken token) : token_(std::move(token)), armed_(true) {}
    ScheduledTask(ScheduledTask&& other) noexcept
        : token_(std::move(other.token_)), armed_(std::exchange(other.armed_, false)) {}
    ScheduledTask& operator=(ScheduledTask&& other) noexcept {
        if (this != &other) {
            cancel();
            token_ = std::move(other.token_);
            armed_ = std::exchange(other.armed_, false);
        }
        return *this;
    }
    ScheduledTask(const ScheduledTask&) = delete;
    ScheduledTask& operator=(const ScheduledTask&) = delete;
    ~ScheduledTask() { cancel(); }

    void cancel() {
        if (armed_) token_.cancel();
        armed_ = false;
    }
    bool isArmed() const { return armed_ && !token_.isCancelled(); }

private:
    CancelToken token_;
    bool armed_ = false;
};

[[nodiscard]] inline ScheduledTask schedule(Executor& executor, std::chrono::nanoseconds delay, Executor::Task task) {
    CancelToken token;
    executor.postAfter(delay, [token, task = std::move(task)]() mutable {
        if (!token.isCancelled()) task();
    });
    return ScheduledTask(token);
}

// Runs every task at once on the posting thread; delays are ignored. For tests that want a queue's
// work done synchronously, and for components whose queue is not worth a thread.
class InlineExecutor final : public Executor {
public:
    void post(Task task) override { task(); }
    void postAfter(std::chrono::nanoseconds, Task task) override { task(); }
    bool isCurrent() const override { return true; }
};

}  // namespace murmurelle
