#include "Murmurelle/Orchestration/ModelWarmth.h"

#include "Murmurelle/Orchestration/GhostFollowing.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "Murmurelle/Orchestration/PrefixAtCaret.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include <utility>

namespace murmurelle {

ModelWarmth::ModelWarmth(Executor& main, PreferencesStore& store, PredictorViewModel& predictor, GhostFollowing& ghost,
                         const PrefixAtCaret& prefix, std::function<void()> standDown)
    : main_(main),
      store_(store),
      predictor_(predictor),
      ghost_(ghost),
      prefix_(prefix),
      standDown_(std::move(standDown)) {}

void ModelWarmth::textBeforeCaret(const std::string& prefix) {
    MURMURELLE_CHECK_THREAD(thread_);
    // A pass over unchanged text (a caret move, a focus bounce) is no activity.
    if (prefix == lastActivityPrefix_) return;
    lastActivityPrefix_ = prefix;
    scheduleIdleUnload();
    if (!predictor_.isModelReady()) loadIfNeeded();
}

bool ModelWarmth::holdsField(const AXSnapshot& snapshot) const {
    MURMURELLE_CHECK_THREAD(thread_);
    return idleHold_ && idleHold_->revision && snapshot.textRevision == idleHold_->revision &&
           snapshot.caretIndex == idleHold_->caretIndex;
}

bool ModelWarmth::holdsPrefix(const std::string& prefix, const AXSnapshot& snapshot) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!idleHold_) return false;
    if (idleHold_->prefix != prefix) {
        idleHold_.reset();
        return false;
    }
    idleHold_->revision = snapshot.textRevision;
    idleHold_->caretIndex = snapshot.caretIndex.value_or(0);
    return true;
}

void ModelWarmth::loadIfNeeded() {
    if (loadTask_.isArmed() || predictor_.isModelReady()) return;
    // A model that failed is tried again once its file changed (a download ended, a file was put in
    // the models folder, the setting points elsewhere), not at every key.
    if (!predictor_.isLoadWorthTrying()) return;
    loadTask_ = ScheduledTask(CancelToken());
    predictor_.loadModel(bindWeak(&ModelWarmth::loaded, weakFactory_.weakPtr()));
}

void ModelWarmth::loaded() {
    Log::info(LogModule::predictor, "ghost_warm_reload");
    auto finish = bindWeak(&ModelWarmth::loadFinished, weakFactory_.weakPtr());
    // Nothing loaded: the personal data has no engine to go to.
    if (!predictor_.isModelReady()) return finish();
    // The user who typed while it loaded and then stopped would otherwise wait for the next key.
    ghost_.modelLoaded();
    // Back after an idle unload with the history as it was: the engine only needs its corpus again.
    if (!predictor_.personalizationNeedsHistory()) return predictor_.handCorpusToEngine(finish);
    store_.history().allEntries(main_,
                                [weak = weakFactory_.weakPtr(), finish](TypingHistoryStore::Entries entries) mutable {
                                    if (auto* self = weak.get())
                                        self->predictor_.rebuildPersonalization(std::move(entries), std::move(finish));
                                });
}

void ModelWarmth::loadFinished() {
    loadTask_ = ScheduledTask();
}

void ModelWarmth::scheduleIdleUnload() {
    idleUnloadTask_ = schedule(main_, idleDelay, bindWeak(&ModelWarmth::idle, weakFactory_.weakPtr()));
}

void ModelWarmth::idle() {
    idleUnloadTask_ = ScheduledTask();
    if (!predictor_.isModelReady()) return;
    predictor_.unloadModel(bindWeak(&ModelWarmth::unloaded, weakFactory_.weakPtr()));
}

void ModelWarmth::unloaded() {
    if (standDown_) standDown_();
    // Down until the text before the caret changes: the next pass would otherwise show the ghost again
    // at once, from what the field still holds.
    idleHold_ = IdleHold{prefix_.text(), prefix_.revision(), prefix_.caretIndex()};
    Log::info(LogModule::predictor, "ghost_idle_unload");
}

}  // namespace murmurelle
