#include "MurmurelleBase/SerialQueue.h"

#include <future>
#include <pthread.h>

namespace murmurelle {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { run(); });
    threadId_ = thread_.get_id();
}

SerialQueue::~SerialQueue() { stopAndJoin(); }

void SerialQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        ready_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
    if (delay <= std::chrono::nanoseconds::zero()) {
        post(std::move(task));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        delayed_.insert(Delayed{std::chrono::steady_clock::now() + delay, sequence_++, std::move(task)});
    }
    wake_.notify_one();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == threadId_; }

void SerialQueue::drain() {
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
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable()) return;
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable() && !isCurrent()) thread_.join();
}

void SerialQueue::run() {
    // Thread names are capped at 15 bytes; the tail of the label is the telling part.
    const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock lock(mutex_);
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
            task();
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
