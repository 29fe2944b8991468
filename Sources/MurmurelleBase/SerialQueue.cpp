#include "MurmurelleBase/SerialQueue.h"

#include "MurmurelleBase/BlockingWaits.h"

#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>

namespace murmurelle {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    // Under the lock: the thread's first task may ask isCurrent() before the constructor has set the id.
    std::lock_guard lock(mutex_);
    thread_ = std::thread([this] { run(); });
    threadId_ = thread_.get_id();
}

SerialQueue::~SerialQueue() {
    requireOtherThread("destroyed");
    stopAndJoin();
}

// Joining itself, or waiting for a task queued behind the one that waits, never returns.
void SerialQueue::requireOtherThread(const char* operation) const {
    if (!isCurrent()) return;
    std::fprintf(stderr, "SerialQueue \"%s\" %s from its own thread\n", label_.c_str(), operation);
    std::abort();
}

void SerialQueue::post(Task task) {
    (void)tryPost(std::move(task));
}

bool SerialQueue::tryPost(Task task) {
    {
        std::unique_lock lock(mutex_);
        if (stopping_) {
            // Destroyed outside the lock: what it captured may post to this queue from its destructor.
            lock.unlock();
            task = nullptr;
            return false;
        }
        ready_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

void SerialQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
    if (delay <= std::chrono::nanoseconds::zero()) {
        post(std::move(task));
        return;
    }
    {
        std::unique_lock lock(mutex_);
        if (stopping_) {
            lock.unlock();
            task = nullptr;
            return;
        }
        delayed_.insert(Delayed{std::chrono::steady_clock::now() + delay, sequence_++, std::move(task)});
    }
    wake_.notify_one();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == threadId_;
}

void SerialQueue::drain() {
    requireOtherThread("drained");
    MURMURELLE_CHECK_MAY_WAIT("SerialQueue::drain");
    std::promise<void> done;
    auto future = done.get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        ready_.push_back([&done] { done.set_value(); });
    }
    wake_.notify_one();
    future.wait();
}

void SerialQueue::stopAndJoin() {
    requireOtherThread("stopped");
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable()) return;
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    // What was not due by then never runs: it goes now rather than with the queue, so that a promise
    // it holds breaks while its waiter still waits.
    std::set<Delayed> notDue;
    {
        std::lock_guard lock(mutex_);
        notDue.swap(delayed_);
    }
}

// An exception that escaped a task would end the whole process from this thread; the task's own
// caller is gone, so it is reported and the next task runs.
void SerialQueue::runGuarded(Task& task) const {
    try {
        task();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "SerialQueue \"%s\": a task threw: %s\n", label_.c_str(), error.what());
    } catch (...) {
        std::fprintf(stderr, "SerialQueue \"%s\": a task threw\n", label_.c_str());
    }
}

void SerialQueue::run() {
    // Thread names are capped at 15 bytes; the tail of the label is the telling part.
    const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock lock(mutex_);  // free once the constructor has set threadId_
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        while (!delayed_.empty() && delayed_.begin()->due <= now) {
            ready_.push_back(std::move(delayed_.begin()->task));
            delayed_.erase(delayed_.begin());
        }
        if (!ready_.empty()) {
            Task task = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            runGuarded(task);
            task = nullptr;  // what the task captured dies on this thread, outside the lock
            lock.lock();
            continue;
        }
        if (stopping_) return;
        if (delayed_.empty()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, delayed_.begin()->due);
        }
    }
}

}  // namespace murmurelle
