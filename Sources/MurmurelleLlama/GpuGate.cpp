/*
 * Tracks running generations in a mutex-guarded count and lets a caller wait, without blocking a
 * thread, until it reaches zero or a limit is hit. awaitGhostIdle puts the wait's state in a
 * shared IdleWait, and poll reschedules itself on the executor until it can post the result. The
 * gate and executor are held by reference, so both must outlive a pending wait.
 */
#include "MurmurelleLlama/GpuGate.h"

#include <chrono>
#include <memory>
#include <utility>

namespace murmurelle {

void GpuGate::ghostBegan() {
    const std::lock_guard lock(mutex_);
    ++inFlight_;
}

void GpuGate::ghostEnded() {
    const std::lock_guard lock(mutex_);
    if (inFlight_ > 0) --inFlight_;
}

bool GpuGate::ghostActive() const {
    const std::lock_guard lock(mutex_);
    return inFlight_ > 0;
}

namespace {

struct IdleWait {
    GpuGate& gate;
    Executor& executor;
    const int maxWaitMillis;
    const int pollMillis;
    const CancelToken cancel;
    UniqueFunction<void(int)> done;
    int waited = 0;
};

}  // namespace

// The lock is taken only inside ghostActive, never across a wait.
static void poll(const std::shared_ptr<IdleWait>& wait) {
    // The limit is tested before an interval is added, so the total can pass it: a limit of 100
    // with polls of 30 ends at 120.
    if (!wait->gate.ghostActive() || wait->waited >= wait->maxWaitMillis) {
        wait->executor.post([wait] { wait->done(wait->waited); });
        return;
    }
    auto next = [wait] {
        wait->waited += wait->pollMillis;
        poll(wait);
    };
    if (wait->cancel.isCancelled()) {
        wait->executor.post(std::move(next));
    } else {
        wait->executor.postAfter(std::chrono::milliseconds(wait->pollMillis), std::move(next));
    }
}

void GpuGate::awaitGhostIdle(int maxWaitMillis, int pollMillis, Executor& executor, CancelToken cancel,
                             UniqueFunction<void(int)> done) {
    if (maxWaitMillis <= 0 || pollMillis <= 0) {
        executor.post([done = std::move(done)]() mutable { done(0); });
        return;
    }
    poll(std::make_shared<IdleWait>(
        IdleWait{*this, executor, maxWaitMillis, pollMillis, std::move(cancel), std::move(done)}));
}

}  // namespace murmurelle
