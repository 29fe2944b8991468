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
// Stopping (or destroying) the queue runs every task already posted and every delayed task due by then,
// then joins the thread; delayed tasks not yet due are dropped unrun, and so is anything posted after.
// A dropped task is destroyed at once (at the stop, or inside the post that came too late), so what it
// captured is released: a promise it held breaks, and whoever waits on it learns it will never run.
// A task that throws is reported on standard error and the queue goes on with the next one.
// Destroying, stopping or draining a queue from one of its own tasks would never return: it aborts
// with a message instead.
class SerialQueue final : public Executor {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Task task) override;
    // post() that tells whether the task was queued: false once the queue has stopped, the task then
    // destroyed before the call returns.
    [[nodiscard]] bool tryPost(Task task);
    void postAfter(std::chrono::nanoseconds delay, Task task) override;
    bool isCurrent() const override;

    // Blocks until every task posted before this call has run; returns at once on a stopped queue.
    // Never call it from the queue itself.
    void drain();
    // Runs what is due, then stops the thread. Later posts are dropped. Never call it from the queue itself.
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
    void requireOtherThread(const char* operation) const;
    void runGuarded(Task& task) const;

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
