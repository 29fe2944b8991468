#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

namespace murmurelle {

void MurmurelleAppDelegate::manageGhostWarmth(const std::string& prefix) {
    // A pass over unchanged text (a caret move, a focus bounce) is no activity.
    if (prefix == lastGhostActivityPrefix_) return;
    lastGhostActivityPrefix_ = prefix;
    scheduleGhostIdleUnload();
    if (!predictor_.isModelReady()) loadGhostIfNeeded();
}

void MurmurelleAppDelegate::loadGhostIfNeeded() {
    if (ghostLoadTask_.isArmed() || predictor_.isModelReady()) return;
    // A model that failed is tried again once its file changed (a download ended, a file was put in
    // the models folder, the setting points elsewhere), not at every key.
    if (!predictor_.isLoadWorthTrying()) return;
    ghostLoadTask_ = ScheduledTask(CancelToken());
    predictor_.loadModel([weak = weak()] {
        auto* self = weak.get();
        if (!self) return;
        Log::info(LogModule::predictor, "ghost_warm_reload");
        auto finish = [weak] {
            if (auto* self = weak.get()) self->ghostLoadTask_ = ScheduledTask();
        };
        // Nothing loaded: the personal data has no engine to go to.
        if (!self->predictor_.isModelReady()) return finish();
        // The user who typed while it loaded and then stopped would otherwise wait for the next key.
        self->ghost_.modelLoaded();
        // Back after an idle unload with the history as it was: the engine only needs its corpus again.
        if (!self->predictor_.personalizationNeedsHistory()) return self->predictor_.handCorpusToEngine(finish);
        self->parts_.store.history().allEntries(self->parts_.main, [weak, finish](TypingHistoryStore::Entries entries) mutable {
            auto* self = weak.get();
            if (!self) return;
            self->predictor_.rebuildPersonalization(std::move(entries), std::move(finish));
        });
    });
}

void MurmurelleAppDelegate::scheduleGhostIdleUnload() {
    ghostIdleUnloadTask_ = schedule(parts_.main, ghostIdleDelay, [weak = weak()] {
        auto* self = weak.get();
        if (!self) return;
        self->ghostIdleUnloadTask_ = ScheduledTask();
        if (!self->predictor_.isModelReady()) return;
        self->predictor_.unloadModel([weak] {
            auto* self = weak.get();
            if (!self) return;
            self->fullStandDown();
            // Down until the text before the caret changes: the next pass would otherwise show the
            // ghost again at once, from what the field still holds.
            self->idleHold_ = IdleHold{self->prefix_.text, self->prefix_.revision, self->prefix_.caretIndex};
            Log::info(LogModule::predictor, "ghost_idle_unload");
        });
    });
}

}  // namespace murmurelle
