/*
 * Beginning a generation and cancelling both cancel the held job and advance the counter, so work
 * stamped earlier fails `isCurrent`.
 */
#include "Murmurelle/Runtime/GenerationPlanner.h"

#include <utility>

namespace murmurelle {

GenerationPlanner::Begun GenerationPlanner::beginGenerationDetachingPrevious() {
    MURMURELLE_CHECK_THREAD(thread_);
    GenerationTaskHandle previous = std::exchange(currentTask_, nullptr);
    if (previous) previous->cancel();
    ++currentGeneration_;
    // The slot stays empty until `setCurrentTask`; the caller can await the old handle.
    return Begun{GenerationToken{currentGeneration_}, std::move(previous)};
}

void GenerationPlanner::cancel() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (currentTask_) currentTask_->cancel();
    currentTask_ = nullptr;
    ++currentGeneration_;
}

}  // namespace murmurelle
