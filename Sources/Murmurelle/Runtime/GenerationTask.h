#pragma once

#include "MurmurelleBase/CancelToken.h"
#include "MurmurelleBase/UniqueFunction.h"

#include <memory>
#include <vector>

namespace murmurelle {

// One generation job of the predictor, as the planner holds it: it can be cancelled (cooperatively,
// through its token, which the job hands down to the engine) and awaited, so that the next job starts
// the model only once the engine is free. Main thread only.
class GenerationTask {
public:
    static std::shared_ptr<GenerationTask> make() { return std::make_shared<GenerationTask>(); }

    const CancelToken& cancelToken() const { return cancel_; }
    void cancel() const { cancel_.cancel(); }
    bool isCancelled() const { return cancel_.isCancelled(); }

    // Called once by the job when its last step ran, cancelled or not; runs the waiters in their order.
    void finish() {
        if (finished_) return;
        finished_ = true;
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto& waiter : waiters) waiter();
    }
    bool isFinished() const { return finished_; }
    // Runs `then` when the job has finished: at once when it already has.
    void whenFinished(UniqueFunction<void()> then) {
        if (finished_) {
            then();
            return;
        }
        waiters_.push_back(std::move(then));
    }

private:
    CancelToken cancel_;
    bool finished_ = false;
    std::vector<UniqueFunction<void()>> waiters_;
};

using GenerationTaskHandle = std::shared_ptr<GenerationTask>;

}  // namespace murmurelle
