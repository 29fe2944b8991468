#include "MurmurelleBase/Clock.h"

namespace murmurelle {

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

// A fixed, recognisable start (2026-03-01T09:41:07Z) keeps test output stable.
FakeClock::FakeClock() : FakeClock(WallTime(std::chrono::seconds(1772358067))) {}

FakeClock::FakeClock(WallTime wallStart) : wallStart_(wallStart) {}

MonotonicTime FakeClock::monotonicNow() const {
    // Offset from the epoch of the steady clock by an hour so that "time zero" is never mistaken for unset.
    return MonotonicTime(std::chrono::hours(1) + std::chrono::nanoseconds(elapsed_.load()));
}

WallTime FakeClock::wallNow() const {
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(
                            std::chrono::nanoseconds(elapsed_.load() + wallShift_.load()));
}

void FakeClock::advance(std::chrono::nanoseconds delta) {
    elapsed_ += delta.count();
}

void FakeClock::shiftWallClock(std::chrono::nanoseconds delta) {
    wallShift_ += delta.count();
}

}  // namespace murmurelle
