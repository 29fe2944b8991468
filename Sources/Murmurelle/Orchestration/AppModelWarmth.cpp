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
        auto self = weak.lock();
        if (!self) return;
        // Logged whatever the load gave: a failed load is not retried until the state is idle again.
        Log::info(LogModule::predictor, "ghost_warm_reload");
        self->store_.history().allEntries(self->main_, [weak](TypingHistoryStore::Entries entries) {
            auto self = weak.lock();
            if (!self) return;
            self->predictor_.rebuildPersonalization(std::move(entries), [weak] {
                if (auto self = weak.lock()) self->ghostLoadTask_ = ScheduledTask();
            });
        });
    });
}

void MurmurelleAppDelegate::scheduleGhostIdleUnload() {
    ghostIdleUnloadTask_ = schedule(main_, ghostIdleDelay, [weak = weak()] {
        auto self = weak.lock();
        if (!self) return;
        self->ghostIdleUnloadTask_ = ScheduledTask();
        if (!self->predictor_.isModelReady()) return;
        self->predictor_.unloadModel([weak] {
            auto self = weak.lock();
            if (!self) return;
            if (self->overlay_) self->overlay_->hide();
            self->lastPresenceFieldRect_.reset();
            self->presenceMissTicks_ = 0;
            if (self->presence_) self->presence_->hide();
            if (self->interceptor_) self->interceptor_->setActive(false);
            Log::info(LogModule::predictor, "ghost_idle_unload");
        });
    });
}

void MurmurelleAppDelegate::scheduleTranslationIdleUnload() {
    translationIdleUnloadTask_ = schedule(main_, translationIdleDelay, [weak = weak()] {
        auto self = weak.lock();
        if (!self) return;
        self->translationIdleUnloadTask_ = ScheduledTask();
        self->translationRuntime_.unload([weak] {
            if (weak.lock()) Log::info(LogModule::predictor, "translate_idle_unload");
        });
    });
}

}  // namespace murmurelle
