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
    ghostLoadTask_ = ScheduledTask(CancelToken());
    predictor_.loadModel([weak = weak()] {
        auto* self = weak.get();
        if (!self) return;
        // Logged whatever the load gave: a failed load is not retried until the state is idle again.
        Log::info(LogModule::predictor, "ghost_warm_reload");
        // The user who typed while it loaded and then stopped would otherwise wait for the next key.
        if (self->predictor_.isModelReady()) self->ghost_.modelLoaded();
        self->parts_.store.history().allEntries(self->parts_.main, [weak](TypingHistoryStore::Entries entries) {
            auto* self = weak.get();
            if (!self) return;
            self->predictor_.rebuildPersonalization(std::move(entries), [weak] {
                if (auto* self = weak.get()) self->ghostLoadTask_ = ScheduledTask();
            });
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
