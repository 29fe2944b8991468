#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"

#include <chrono>
#include <functional>

namespace murmurelle {

// A short animation stepped on the main executor and timed on its clock, so that fades run on virtual
// time in tests. `step` gets the eased progress from 0 to 1; `done` runs once, after the last step,
// unless the animation was stopped or restarted first.
class Animation {
public:
    enum class Curve { easeIn, easeOut };

    Animation(Executor& executor, const Clock& clock) : executor_(executor), clock_(clock) {}

    void start(std::chrono::nanoseconds duration, Curve curve, std::function<void(double)> step,
               std::function<void()> done = {});
    void stop();
    bool isRunning() const { return tick_.isArmed(); }

    static double eased(Curve curve, double t);

private:
    void advance();

    Executor& executor_;
    const Clock& clock_;
    ScheduledTask tick_;
    MonotonicTime start_{};
    std::chrono::nanoseconds duration_{};
    Curve curve_ = Curve::easeOut;
    std::function<void(double)> step_;
    std::function<void()> done_;
};

}  // namespace murmurelle
