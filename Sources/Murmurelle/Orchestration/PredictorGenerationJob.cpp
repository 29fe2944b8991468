#include "Murmurelle/Orchestration/PredictorViewModel.h"

namespace murmurelle {

void PredictorViewModel::startGenerationJob(GenerationJobInputs inputs) {
    // The streamed generation itself comes with the generation job; until then the job is recorded
    // and held as the running one, so that cancels and stamps behave as they will.
    auto task = GenerationTask::make();
    planner_.setCurrentTask(task);
    lastJob_ = std::move(inputs);
    ++jobsStarted_;
}

}  // namespace murmurelle
