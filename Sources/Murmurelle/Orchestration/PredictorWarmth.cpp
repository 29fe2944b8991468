#include "Murmurelle/Orchestration/PredictorViewModel.h"

namespace murmurelle {

void PredictorViewModel::reloadAfterDownload(UniqueFunction<void()> done) {
    if (runtime_->canGenerate()) {
        if (done) main_.post(std::move(done));
        return;
    }
    runtime_->unloadGhost([this, done = std::move(done)]() mutable { runtime_->loadModel(std::move(done)); });
}

}  // namespace murmurelle
