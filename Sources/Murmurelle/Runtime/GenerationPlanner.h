#pragma once

#include "Murmurelle/Runtime/GenerationTask.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleCore/GenerationToken.h"

#include <cstdint>

namespace murmurelle {

// Stamps each new generation and holds the one generation job that may run. Results that carry an
// older stamp than the current one are stale. Main thread only.
class GenerationPlanner final {
public:
    struct Begun {
        GenerationToken token;
        GenerationTaskHandle previousTask;  // cancelled, not awaited; empty when none was running
    };

    // Cancels and detaches the running job, then hands out the next stamp.
    Begun beginGenerationDetachingPrevious();
    void setCurrentTask(GenerationTaskHandle task) { currentTask_ = std::move(task); }
    bool isCurrent(GenerationToken token) const { return token.value == currentGeneration_; }
    // Cancels the running job and makes every stamp handed out so far stale.
    void cancel();

    std::uint64_t currentGeneration() const { return currentGeneration_; }
    const GenerationTaskHandle& currentTask() const { return currentTask_; }

private:
    std::uint64_t currentGeneration_ = 0;
    GenerationTaskHandle currentTask_;
    ThreadChecker thread_;
};

}  // namespace murmurelle
