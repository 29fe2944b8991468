#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

namespace murmurelle {

// Stand-ins for what the pass, the status item and the model warmth define.

void MurmurelleAppDelegate::presenceHideNow() {
    lastPresenceFieldRect_.reset();
    presenceMissTicks_ = 0;
    if (presence_) presence_->hide();
}

void MurmurelleAppDelegate::refreshStatusItem() {}

void PredictorViewModel::swapGGUF(const std::string& ggufModelID, UniqueFunction<void()> done) {
    if (ggufModelID == ggufModelID_) {
        if (done) main_.post(std::move(done));
        return;
    }
    cancel(LifecycleEndReason::of(LifecycleEndReason::Kind::modelSwap));
    ggufModelID_ = ggufModelID;
    cache_.invalidateAll();
    runtime_->swapGGUF(ggufModelID, [done = std::move(done)](bool) mutable {
        if (done) done();
    });
}

}  // namespace murmurelle
