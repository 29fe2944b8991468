#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace murmurelle {

// The keyboard held back by a key tap after the key that started a write (KeyTapVerdict::
// swallowAndHold): the keys typed meanwhile reach the host once the write has landed, after it. The
// hold ends once, at `release()` or when the last copy goes, whichever comes first; copies share it,
// and any thread may end it. An empty hold holds nothing.
class KeyboardHold {
public:
    KeyboardHold() = default;
    explicit KeyboardHold(std::function<void()> release) : shared_(std::make_shared<Shared>(std::move(release))) {}

    void release() const {
        if (shared_) shared_->release();
    }
    bool holds() const { return shared_ && shared_->holds(); }

private:
    struct Shared {
        explicit Shared(std::function<void()> release) : release_(std::move(release)) {}
        ~Shared() { release(); }
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;

        void release() {
            std::function<void()> release;
            {
                std::lock_guard lock(mutex_);
                release.swap(release_);
            }
            if (release) release();
        }
        bool holds() const {
            std::lock_guard lock(mutex_);
            return static_cast<bool>(release_);
        }

        mutable std::mutex mutex_;
        std::function<void()> release_;
    };

    std::shared_ptr<Shared> shared_;
};

}  // namespace murmurelle
