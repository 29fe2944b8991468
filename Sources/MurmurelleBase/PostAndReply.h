#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/UniqueFunction.h"

#include <type_traits>
#include <utility>

namespace murmurelle {

namespace detail {
template <class R>
struct ReplyOf {
    using type = UniqueFunction<void(R)>;
};
template <>
struct ReplyOf<void> {
    using type = UniqueFunction<void()>;
};
}  // namespace detail

// What runs at home with the result of a `work` that returns R; takes nothing when R is void.
template <class R>
using Reply = typename detail::ReplyOf<R>::type;

// Runs `work` on `queue`, then posts its result to `caller`, where `done` runs unless `callerAlive` has
// become invalid by then (the caller went, or started over). `done` never runs inside this call nor on
// `queue`, even when `queue` is `caller`; it may be empty when nobody waits. The work runs even when the
// caller is gone, so what it writes is never lost halfway.
//
// `caller` must outlive the work. A post that an executor drops (it has stopped) destroys the task, and
// with it `done` and the result, on the thread that posted it.
template <class Work>
void postAndReply(Executor& queue, Executor& caller, LifetimeWatch callerAlive, Work work,
                  Reply<std::invoke_result_t<Work&>> done) {
    using R = std::invoke_result_t<Work&>;
    queue.post([&caller, alive = std::move(callerAlive), work = std::move(work), done = std::move(done)]() mutable {
        if constexpr (std::is_void_v<R>) {
            work();
            if (!done) return;
            caller.post([alive = std::move(alive), done = std::move(done)]() mutable {
                if (alive.isValid()) done();
            });
        } else {
            R result = work();
            if (!done) return;
            caller.post([alive = std::move(alive), result = std::move(result), done = std::move(done)]() mutable {
                if (alive.isValid()) done(std::move(result));
            });
        }
    });
}

// The same for a caller that outlives every reply it waits for, or that guards `done` itself (guarded()).
template <class Work>
void postAndReply(Executor& queue, Executor& caller, Work work, Reply<std::invoke_result_t<Work&>> done) {
    // A watch of a lifetime that never ends: one flag for the process, never invalidated.
    static const Lifetime processLifetime{Lifetime::AnyThread{}};
    postAndReply(queue, caller, processLifetime.watch(), std::move(work), std::move(done));
}

}  // namespace murmurelle
