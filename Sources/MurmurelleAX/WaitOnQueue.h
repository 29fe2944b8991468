#pragma once

#include "MurmurelleBase/BlockingWaits.h"
#include "MurmurelleBase/SerialQueue.h"

#include <future>
#include <type_traits>
#include <utility>

namespace murmurelle {

// Runs `work` on `queue`, the calling thread waiting for its answer; on the queue itself it runs at
// once. The task owns the promise, so a task that a stopped queue drops breaks it: the caller then
// gets an empty answer (R{}) instead of waiting for ever. Never from the main thread, which never waits.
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

}  // namespace murmurelle
