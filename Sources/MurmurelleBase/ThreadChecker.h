#pragma once

#include <atomic>
#include <thread>

namespace murmurelle {

// Tells whether the calling thread is the one an object belongs to: the thread that made the checker, or,
// after detach(), the next thread that asks. For classes that live on the main thread and take no lock,
// because only that thread touches them.
//
//   ThreadChecker thread_;  // member
//   void HintOverlay::show(...) { MURMURELLE_CHECK_THREAD(thread_); ... }
//
// The check runs in debug builds and sanitized builds (MURMURELLE_DCHECKS); elsewhere it compiles to nothing.
class ThreadChecker {
public:
    ThreadChecker() : owner_(std::this_thread::get_id()) {}

    bool isCurrent() const {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id expected{};
        // A detached checker binds to whoever asks first.
        if (owner_.compare_exchange_strong(expected, self, std::memory_order_acq_rel)) return true;
        return expected == self;
    }
    // For an object made on one thread and handed to another before first use.
    void detach() { owner_.store(std::thread::id{}, std::memory_order_release); }

    // Reports the misuse on stderr, then aborts.
    [[noreturn]] static void failed(const char* file, int line);

private:
    mutable std::atomic<std::thread::id> owner_;
};

}  // namespace murmurelle

#if !defined(NDEBUG) || defined(MURMURELLE_DCHECKS)
#define MURMURELLE_DCHECKS_ON 1
#define MURMURELLE_CHECK_THREAD(checker) \
    ((checker).isCurrent() ? void(0) : ::murmurelle::ThreadChecker::failed(__FILE__, __LINE__))
#else
#define MURMURELLE_DCHECKS_ON 0
#define MURMURELLE_CHECK_THREAD(checker) void(0)
#endif
