#pragma once

#include "MurmurelleBase/BlockingWaits.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/PostAndReply.h"
#include "MurmurelleBase/SerialQueue.h"

#include <future>
#include <type_traits>
#include <utility>

namespace murmurelle {

// For a test thread only, which may wait: the program never waits for another thread.

// Runs `work` on `queue`, the calling thread waiting for its answer; on the queue itself it runs at
// once. The task owns the promise, so a task that a stopped queue drops breaks it: the caller then
// gets an empty answer (R{}) instead of waiting for ever.
template <class F>
auto waitOnQueue(SerialQueue& queue, F&& work) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (queue.isCurrent()) return work();
    MURMURELLE_CHECK_MAY_WAIT("waitOnQueue");
    std::promise<R> done;
    auto answer = done.get_future();
    queue.post([&work, done = std::move(done)]() mutable {
        if constexpr (std::is_void_v<R>) {
            work();
            done.set_value();
        } else {
            done.set_value(work());
        }
    });
    try {
        return answer.get();
    } catch (const std::future_error&) {
        if constexpr (!std::is_void_v<R>) return R{};
    }
}

namespace testing {

// Runs each task inside the post, on the posting thread: a reply from the AX client's queue then runs
// on that queue. Only for a test thread that waits for the reply; the program has no such executor.
class ImmediateExecutor final : public Executor {
public:
    void post(Task task) override { task(); }
    void postAfter(std::chrono::nanoseconds, Task task) override { task(); }
    bool isCurrent() const override { return false; }
};

// `ask(executor, reply)` with the calling thread waiting for the reply. The reply owns the promise, so
// a reply that a stopped queue drops breaks it: the caller then gets R{} instead of waiting for ever.
template <class R, class Ask>
R waitForReply(Ask&& ask) {
    MURMURELLE_CHECK_MAY_WAIT("waitForReply");
    static ImmediateExecutor immediately;
    std::promise<R> answered;
    auto answer = answered.get_future();
    if constexpr (std::is_void_v<R>) {
        ask(immediately, [answered = std::move(answered)]() mutable { answered.set_value(); });
    } else {
        ask(immediately, [answered = std::move(answered)](R value) mutable { answered.set_value(std::move(value)); });
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        if constexpr (!std::is_void_v<R>) return R{};
    }
}

}  // namespace testing

}  // namespace murmurelle
