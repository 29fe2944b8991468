/*
 * Supplies the real sleeper as one stateless object, built on first use and shared by all callers.
 */
#include "MurmurelleAX/Sleeper.h"

#include <thread>

namespace murmurelle {
namespace {

class ThreadSleeper final : public Sleeper {
public:
    void sleepFor(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Sleeper& Sleeper::thread() {
    static ThreadSleeper sleeper;
    return sleeper;
}

}  // namespace murmurelle
