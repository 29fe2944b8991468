#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace murmurelle {

// A value that tells its observers when it changes. Owned and touched by one thread (the main one).
// An observer stays registered while the Subscription it got lives.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    ~Subscription() { reset(); }
    void reset() {
        if (cancel_) std::exchange(cancel_, nullptr)();
    }

private:
    std::function<void()> cancel_;
};

template <class T>
class Observable {
public:
    using Observer = std::function<void(const T&)>;

    Observable() = default;
    explicit Observable(T value) : value_(std::move(value)) {}

    const T& get() const { return value_; }

    // Observers run only when the value really changed.
    void set(T value) {
        if (value_ == value) return;
        value_ = std::move(value);
        notify();
    }

    [[nodiscard]] Subscription observe(Observer observer) {
        const auto id = state_->next++;
        state_->observers.emplace(id, std::move(observer));
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, id] {
            if (auto state = weak.lock()) state->observers.erase(id);
        });
    }

private:
    struct State {
        std::uint64_t next = 0;
        std::map<std::uint64_t, Observer> observers;
    };
    void notify() {
        // A copy, since an observer may drop its own subscription while it runs.
        const auto observers = state_->observers;
        for (const auto& [id, observer] : observers) observer(value_);
    }

    T value_{};
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace murmurelle
