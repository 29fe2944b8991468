#pragma once

#include "MurmurelleBase/ThreadChecker.h"

#include <atomic>
#include <memory>
#include <utility>

namespace murmurelle {

namespace detail {
// What a Lifetime shares with its watches. The thread is the first one that asks isValid() (or
// invalidates): an owner may be made on one thread and handed to the one it lives on before any reply.
struct LifetimeFlag {
    explicit LifetimeFlag(bool checked) : checked(checked) { owner.detach(); }
    std::atomic<bool> alive{true};
    const bool checked;
    ThreadChecker owner;
};
}  // namespace detail

// What a reply checks before it touches its owner. An object keeps a Lifetime as its last member, so
// that it ends first, before any other member goes; every watch handed out becomes invalid then, or at
// invalidate(), whichever comes first.
//
// A watch is answered truly only on the owner's thread (the executor its replies are posted to), which is
// where the owner dies: there, "valid" means the owner lives until the reply returns. On another thread it
// is only a hint, since the owner may go right after the check: isValid() there is a misuse that debug and
// sanitized builds abort on, and a caller that wants the hint says so with maybeValid(). Watches may be
// copied, passed and dropped on any thread.
class LifetimeWatch {
public:
    LifetimeWatch() = default;  // watches nothing: never valid

    bool isValid() const {
        if (!flag_) return false;
        if (flag_->checked) MURMURELLE_CHECK_THREAD(flag_->owner);
        return flag_->alive.load(std::memory_order_acquire);
    }
    explicit operator bool() const { return isValid(); }
    // On any thread: false means the owner is gone for good, true only that it was there a moment ago.
    bool maybeValid() const { return flag_ && flag_->alive.load(std::memory_order_acquire); }

private:
    friend class Lifetime;
    explicit LifetimeWatch(std::shared_ptr<const detail::LifetimeFlag> flag) : flag_(std::move(flag)) {}

    std::shared_ptr<const detail::LifetimeFlag> flag_;
};

class Lifetime {
public:
    // For a lifetime that never ends (a process-wide one), whose watches every thread may ask.
    struct AnyThread {};

    Lifetime() = default;
    explicit Lifetime(AnyThread) : flag_(std::make_shared<detail::LifetimeFlag>(false)) {}
    ~Lifetime() { flag_->alive.store(false, std::memory_order_release); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // May be called from any thread while the owner lives.
    LifetimeWatch watch() const { return LifetimeWatch(flag_); }
    // Every watch handed out so far becomes invalid; later watches are valid again. For an owner that
    // starts over (a reset, a newer request) and wants every reply of the old round dropped. Owner's
    // thread only, with no watch() running elsewhere.
    void invalidate() {
        if (flag_->checked && hasWatches()) MURMURELLE_CHECK_THREAD(flag_->owner);
        const bool checked = flag_->checked;
        flag_->alive.store(false, std::memory_order_release);
        flag_ = std::make_shared<detail::LifetimeFlag>(checked);
    }
    bool hasWatches() const { return flag_.use_count() > 1; }

private:
    std::shared_ptr<detail::LifetimeFlag> flag_ = std::make_shared<detail::LifetimeFlag>(true);
};

// `f`, wrapped so that a call does nothing once `watch` is invalid: the reply of an owner that may be gone.
template <class F>
auto guarded(LifetimeWatch watch, F f) {
    return [watch = std::move(watch), f = std::move(f)](auto&&... args) mutable {
        if (watch.isValid()) f(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace murmurelle
