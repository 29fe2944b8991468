#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace murmurelle {

// What a reply checks before it touches its owner. An object keeps a Lifetime as its last member, so
// that it ends first, before any other member goes; every watch handed out becomes invalid then, or at
// invalidate(), whichever comes first.
//
// A watch is answered truly only on the owner's thread (the executor its replies are posted to), which is
// where the owner dies: there, "valid" means the owner lives until the reply returns. On another thread it
// is only a hint, since the owner may go right after the check. Watches may be copied, passed and dropped
// on any thread.
class LifetimeWatch {
public:
    LifetimeWatch() = default;  // watches nothing: never valid

    bool isValid() const { return flag_ && flag_->load(std::memory_order_acquire); }
    explicit operator bool() const { return isValid(); }

private:
    friend class Lifetime;
    explicit LifetimeWatch(std::shared_ptr<const std::atomic<bool>> flag) : flag_(std::move(flag)) {}

    std::shared_ptr<const std::atomic<bool>> flag_;
};

class Lifetime {
public:
    Lifetime() = default;
    ~Lifetime() { flag_->store(false, std::memory_order_release); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // May be called from any thread while the owner lives.
    LifetimeWatch watch() const { return LifetimeWatch(flag_); }
    // Every watch handed out so far becomes invalid; later watches are valid again. For an owner that
    // starts over (a reset, a newer request) and wants every reply of the old round dropped. Owner's
    // thread only, with no watch() running elsewhere.
    void invalidate() {
        flag_->store(false, std::memory_order_release);
        flag_ = std::make_shared<std::atomic<bool>>(true);
    }
    bool hasWatches() const { return flag_.use_count() > 1; }

private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(true);
};

// `f`, wrapped so that a call does nothing once `watch` is invalid: the reply of an owner that may be gone.
template <class F>
auto guarded(LifetimeWatch watch, F f) {
    return [watch = std::move(watch), f = std::move(f)](auto&&... args) mutable {
        if (watch.isValid()) f(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace murmurelle
