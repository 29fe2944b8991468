#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace murmurelle {

// The main thread of a test: tasks run only when the test pumps them, and delays are measured on a
// FakeClock that only `advance` moves. Other threads may post to it (replies from serial queues).
class ManualExecutor final : public Executor {
public:
    explicit ManualExecutor(FakeClock& clock);

    void post(Task task) override;
    void postAfter(std::chrono::nanoseconds delay, Task task) override;
    bool isCurrent() const override;

    // Runs every task that is due now, including those that the tasks post. Returns how many ran.
    std::size_t runUntilIdle();
    // Moves virtual time forward by `delta`, running each task at its due time, in order.
    void advance(std::chrono::nanoseconds delta);
    // Pumps tasks (without moving virtual time) until `condition` holds or `realTimeout` passes;
    // for replies that come back from real threads.
    bool runUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

    std::size_t pendingCount() const;
    FakeClock& clock() { return clock_; }

private:
    struct Entry {
        MonotonicTime due;
        std::uint64_t sequence;
        mutable Task task;
        bool operator<(const Entry& other) const {
            return due != other.due ? due < other.due : sequence < other.sequence;
        }
    };
    bool runOneDueBy(MonotonicTime limit);

    FakeClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::set<Entry> tasks_;
    std::uint64_t sequence_ = 0;
    std::thread::id owner_;
};

}  // namespace murmurelle
