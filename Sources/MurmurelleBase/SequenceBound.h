#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleBase/PostAndReply.h"

#include <cassert>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace murmurelle {

// A T that lives on `queue`: it is created there, every call runs there, and it is destroyed there by a
// task that reset() or the destructor posts. The handle itself belongs to one owner (its thread moves
// and resets it); post() and postAndReply() may be called from any thread while the handle lives.
//
// Calls run in the order posted, so T's construction comes first and its destruction last. Declare the
// queue before the SequenceBound when one owner holds both: the handle goes first, posting the
// destruction, and the queue's own end then runs it. Should the queue have stopped already, the object
// dies with the last task that holds it, wherever that task is dropped.
//
// Arguments are copied or moved into T's constructor; pass std::ref(x) for a parameter taken by reference.
template <class T>
class SequenceBound {
public:
    SequenceBound() = default;

    template <class... Args>
    explicit SequenceBound(Executor& queue, Args&&... args) : queue_(&queue), slot_(std::make_shared<Slot>()) {
        queue.post([slot = slot_, args = std::make_tuple(std::forward<Args>(args)...)]() mutable {
            std::apply([&slot](auto&&... a) { slot->object.emplace(std::forward<decltype(a)>(a)...); },
                       std::move(args));
        });
    }

    SequenceBound(SequenceBound&& other) noexcept
        : queue_(std::exchange(other.queue_, nullptr)), slot_(std::move(other.slot_)) {}
    SequenceBound& operator=(SequenceBound&& other) noexcept {
        if (this != &other) {
            reset();
            queue_ = std::exchange(other.queue_, nullptr);
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    SequenceBound(const SequenceBound&) = delete;
    SequenceBound& operator=(const SequenceBound&) = delete;
    ~SequenceBound() { reset(); }

    bool isNull() const { return slot_ == nullptr; }
    Executor& queue() const {
        assert(queue_ && "an empty SequenceBound has no queue");
        return *queue_;
    }

    // Posts the object's destruction to its queue; the handle is empty afterwards.
    void reset() {
        if (!slot_) return;
        queue_->post([slot = std::move(slot_)] { slot->object.reset(); });
        queue_ = nullptr;
    }

    // Runs `work(T&)` on the queue; nothing comes back.
    template <class Work>
    void post(Work work) const {
        assert(slot_ && "posting to an empty SequenceBound");
        queue_->post([slot = slot_, work = std::move(work)]() mutable {
            assert(slot->object && "a SequenceBound's object lives from its first task to its last");
            work(*slot->object);
        });
    }

    // Runs `work(T&)` on the queue, then `done` with its result on `caller` unless `callerAlive` is invalid
    // by then (see postAndReply()).
    template <class Work>
    void postAndReply(Executor& caller, LifetimeWatch callerAlive, Work work,
                      Reply<std::invoke_result_t<Work&, T&>> done) const {
        assert(slot_ && "posting to an empty SequenceBound");
        murmurelle::postAndReply(
            *queue_, caller, std::move(callerAlive),
            [slot = slot_, work = std::move(work)]() mutable -> std::invoke_result_t<Work&, T&> {
                assert(slot->object && "a SequenceBound's object lives from its first task to its last");
                return work(*slot->object);
            },
            std::move(done));
    }

    // The same for a caller that outlives every reply it waits for, or that guards `done` itself.
    template <class Work>
    void postAndReply(Executor& caller, Work work, Reply<std::invoke_result_t<Work&, T&>> done) const {
        static const Lifetime processLifetime{Lifetime::AnyThread{}};  // never ends
        postAndReply(caller, processLifetime.watch(), std::move(work), std::move(done));
    }

private:
    struct Slot {
        std::optional<T> object;  // touched only on the queue
    };

    Executor* queue_ = nullptr;
    std::shared_ptr<Slot> slot_;
};

}  // namespace murmurelle
