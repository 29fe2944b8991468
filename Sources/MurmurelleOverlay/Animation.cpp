/*
 * Runs one scheduled tick at a time: start reports progress 0, then each advance computes progress
 * from elapsed clock time, so a late tick skips ahead instead of lengthening the animation.
 */
#include "MurmurelleOverlay/Animation.h"

#include <algorithm>

namespace murmurelle {
namespace {
constexpr std::chrono::nanoseconds kFrame = std::chrono::milliseconds(16);
}

double Animation::eased(Curve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    if (curve == Curve::easeIn) return t * t * t;
    const double u = 1 - t;
    // Mirrors the ease-in cube: t = 0.5 gives 0.875 here and 0.125 there.
    return 1 - u * u * u;
}

void Animation::start(std::chrono::nanoseconds duration, Curve curve, std::function<void(double)> step,
                      std::function<void()> done) {
    stop();
    start_ = clock_.monotonicNow();
    duration_ = duration;
    curve_ = curve;
    step_ = std::move(step);
    done_ = std::move(done);
    if (step_) step_(0);
    tick_ = schedule(executor_, kFrame, [this] { advance(); });
}

void Animation::stop() {
    tick_.cancel();
    step_ = {};
    done_ = {};
}

void Animation::advance() {
    const auto elapsed = clock_.monotonicNow() - start_;
    const double t = duration_.count() > 0 ? double(elapsed.count()) / double(duration_.count()) : 1.0;
    if (step_) step_(eased(curve_, t));
    if (t < 1) {
        tick_ = schedule(executor_, kFrame, [this] { advance(); });
        return;
    }
    tick_.cancel();
    step_ = {};
    // Moved out before the call, so that done can start this animation again without its new
    // callbacks being cleared.
    auto done = std::move(done_);
    done_ = {};
    if (done) done();
}

}  // namespace murmurelle
