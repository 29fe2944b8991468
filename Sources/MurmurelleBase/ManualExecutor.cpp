/*
 * Keeps posted tasks in a set ordered by due time, then posting order, and runs them on the thread
 * that pumps it. Each pumping method goes through runOneDueBy, which takes one task out under the
 * mutex and moves the fake clock up to its due time. A post notifies posted_, which wakes a
 * runUntil waiting for replies from other threads.
 */
#include "MurmurelleBase/ManualExecutor.h"

#include "MurmurelleBase/BlockingWaits.h"

namespace murmurelle {

ManualExecutor::ManualExecutor(FakeClock& clock) : clock_(clock), owner_(std::this_thread::get_id()) {}

void ManualExecutor::post(Task task) {
    postAfter(std::chrono::nanoseconds::zero(), std::move(task));
}

void ManualExecutor::postAfter(std::chrono::nanoseconds delay, Task task) {
    {
        std::lock_guard lock(mutex_);
        const auto due = clock_.monotonicNow() + std::max(delay, std::chrono::nanoseconds::zero());
        tasks_.insert(Entry{due, sequence_++, std::move(task)});
    }
    posted_.notify_all();
}

bool ManualExecutor::isCurrent() const {
    return std::this_thread::get_id() == owner_;
}

bool ManualExecutor::runOneDueBy(MonotonicTime limit) {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty() || tasks_.begin()->due > limit) return false;
        const auto due = tasks_.begin()->due;
        // Set elements are const; the task can be moved out because it is mutable and plays no
        // part in the ordering.
        task = std::move(tasks_.begin()->task);
        tasks_.erase(tasks_.begin());
        const auto now = clock_.monotonicNow();
        if (due > now) clock_.advance(due - now);
    }
    {
        // The test's main thread may wait between tasks; the program's own tasks never do.
        const ScopedDisallowWaits mainTask;
        // Runs with the mutex released, since a task that posts locks it again.
        task();
    }
    return true;
}

std::size_t ManualExecutor::runUntilIdle() {
    std::size_t count = 0;
    while (runOneDueBy(clock_.monotonicNow())) ++count;
    return count;
}

void ManualExecutor::advance(std::chrono::nanoseconds delta) {
    const auto target = clock_.monotonicNow() + delta;
    // Tasks posted meanwhile count too: in advance(10 ns) from 0, a task due at 4 that posts one 3
    // later has it run at 7, then the clock goes to 10.
    while (runOneDueBy(target)) {
    }
    const auto now = clock_.monotonicNow();
    if (target > now) clock_.advance(target - now);
}

bool ManualExecutor::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds realTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    for (;;) {
        runUntilIdle();
        if (condition()) return true;
        std::unique_lock lock(mutex_);
        const bool due = !tasks_.empty() && tasks_.begin()->due <= clock_.monotonicNow();
        if (!due && !posted_.wait_until(lock, deadline, [this] {
                return !tasks_.empty() && tasks_.begin()->due <= clock_.monotonicNow();
            })) {
            // runUntilIdle takes the mutex itself, so it must be free before this last pump.
            lock.unlock();
            runUntilIdle();
            return condition();
        }
    }
}

std::size_t ManualExecutor::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace murmurelle
