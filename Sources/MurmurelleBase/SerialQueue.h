#pragma once

#include "MurmurelleBase/Executor.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace murmurelle {

// One thread that runs its tasks one at a time, in order: the serial queue of an actor.
// Destroying the queue runs what is already due, then joins the thread; delayed tasks not yet due are dropped.
class SerialQueue final : public Executor {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Task task) override;
    void postAfter(std::chrono::nanoseconds delay, Task task) override;
    bool isCurrent() const override;

    // Blocks until every task posted before this call has run. Never call it from the queue itself.
    void drain();
    // Runs what is due, then stops the thread. Later posts are dropped.
    void stopAndJoin();

    const std::string& label() const { return label_; }

private:
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        std::uint64_t sequence;
        mutable Task task;
        bool operator<(const Delayed& other) const {
            return due != other.due ? due < other.due : sequence < other.sequence;
        }
    };

    void run();

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> ready_;
    std::set<Delayed> delayed_;
    std::uint64_t sequence_ = 0;
    bool stopping_ = false;
    std::thread::id threadId_;
    std::thread thread_;  // last: started once everything above exists
};

}  // namespace murmurelle
