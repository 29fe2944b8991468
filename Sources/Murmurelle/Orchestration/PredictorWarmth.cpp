/*
 * Moves the suggestion model between unloaded, loading, ready and failed, with loadState as the
 * shared record that decides whether a load may start. Replies from the runtime pass through a
 * lifetime guard, and `done` runs after loadState holds the outcome. When there is nothing to do,
 * `done` is posted to the main executor instead of being called inside the caller's own call.
 */
#include "Murmurelle/Orchestration/PredictorViewModel.h"

namespace murmurelle {

// While loading or ready the answer is false, which keeps a second load from starting beside the
// first.
bool PredictorViewModel::isLoadWorthTrying() const {
    MURMURELLE_CHECK_THREAD(thread_);
    const LoadState& state = loadState.get();
    if (std::holds_alternative<Idle>(state)) return true;
    // The same missing or refused file fails the same way: trying it at every key only costs.
    return std::holds_alternative<Failed>(state) && runtime_->modelFileChangedSinceFailure();
}

void PredictorViewModel::loadModel(UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!isLoadWorthTrying()) {
        // This may run before a load already under way has finished, so the callback should read
        // loadState rather than assume a ready model.
        if (done) main_.post(std::move(done));
        return;
    }
    // Set before the runtime is asked, so that a call arriving meanwhile is turned away above.
    loadState.set(Loading{0});
    runtime_->loadModel(guarded(lifetime_.watch(), [this, done = std::move(done)]() mutable {
        if (const auto& error = runtime_->lastError()) {
            loadState.set(Failed{*error});
            lastError.set(*error);
        } else {
            loadState.set(Ready{});
        }
        if (done) done();
    }));
}

void PredictorViewModel::unloadModel(UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    // No generation may use the engine while it is freed.
    cancel();
    runtime_->unloadGhost(guarded(lifetime_.watch(), [this, done = std::move(done)]() mutable {
        // Completions are forgotten and the state becomes `Idle` only once the runtime has
        // answered.
        cache_.invalidateAll();
        loadState.set(Idle{});
        if (done) done();
    }));
}

void PredictorViewModel::swapGGUF(const std::string& ggufModelID, UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (ggufModelID == ggufModelID_) {
        if (done) main_.post(std::move(done));
        return;
    }
    cancel(LifecycleEndReason::of(LifecycleEndReason::Kind::modelSwap));
    // Changed before the reply, so a repeated call for the same row returns early.
    ggufModelID_ = ggufModelID;
    loadState.set(Loading{0});
    cache_.invalidateAll();
    runtime_->swapGGUF(ggufModelID, guarded(lifetime_.watch(), [this, done = std::move(done)](bool ready) mutable {
                           if (!ready) {
                               // A failure without a message of its own gets the general one.
                               const std::string message =
                                   runtime_->lastError().value_or(std::string(ModelRuntime::loadFailedError));
                               loadState.set(Failed{message});
                               lastError.set(message);
                               if (done) done();
                               return;
                           }
                           // The new engine starts without the user's corpus.
                           corpusOfSnapshot(false, [this, done = std::move(done)](std::vector<std::string> corpus,
                                                                                  std::vector<std::string>) mutable {
                               runtime_->setCorpus(std::move(corpus),
                                                   guarded(lifetime_.watch(), [this, done = std::move(done)]() mutable {
                                                       // `Ready` waits for the corpus as well as the
                                                       // engine; until then the state stays `Loading` and
                                                       // loadModel starts nothing.
                                                       loadState.set(Ready{});
                                                       if (done) done();
                                                   }));
                           });
                       }));
}

// Chains the unload and the load, passing `done` to the second so that it runs after the new
// attempt.
void PredictorViewModel::reloadAfterDownload(UniqueFunction<void()> done) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (isModelReady()) {
        if (done) main_.post(std::move(done));
        return;
    }
    // The unload brings a failed load back to `Idle`, so the new file is tried.
    unloadModel([this, done = std::move(done)]() mutable { loadModel(std::move(done)); });
}

}  // namespace murmurelle
