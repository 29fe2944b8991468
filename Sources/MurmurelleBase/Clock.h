#pragma once

#include <atomic>
#include <chrono>

namespace murmurelle {

using MonotonicTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;
using Milliseconds = std::chrono::milliseconds;

// Durations are measured on `monotonicNow`, stamps and days on `wallNow`, so a change of the system
// clock can never stretch or shrink a measured delay.
class Clock {
public:
    virtual ~Clock() = default;
    virtual MonotonicTime monotonicNow() const = 0;
    virtual WallTime wallNow() const = 0;

    // The process-wide real clock.
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
};

// Virtual time for tests: it moves only when told to. Both readings move together.
class FakeClock final : public Clock {
public:
    FakeClock();
    explicit FakeClock(WallTime wallStart);

    MonotonicTime monotonicNow() const override;
    WallTime wallNow() const override;

    void advance(std::chrono::nanoseconds delta);
    // Moves the wall reading alone, as a user changing the system clock would.
    void shiftWallClock(std::chrono::nanoseconds delta);

private:
    std::atomic<std::chrono::nanoseconds::rep> elapsed_{0};
    std::atomic<std::chrono::nanoseconds::rep> wallShift_{0};
    WallTime wallStart_;
};

}  // namespace murmurelle
