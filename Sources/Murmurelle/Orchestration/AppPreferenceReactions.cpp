#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "Murmurelle/Stores/PreferencesStore.h"

namespace murmurelle {

MurmurelleAppDelegate::PreviousPreferences MurmurelleAppDelegate::currentPreferenceValues() const {
    return PreviousPreferences{
        .ggufModelID = store_.ggufModelID.get(),
        .captureEnabled = store_.captureEnabled.get(),
        .ocrLangs = store_.ocrLanguages(),
        .enrichment = store_.enrichmentEnabled.get(),
        .enabled = store_.enabled.get(),
        .completion = store_.completionLength.get(),
    };
}

void MurmurelleAppDelegate::observePreferences() {
    auto previous = currentPreferenceValues();
    // One arming: the first change of any tracked setting drops them all and posts one handling, so
    // every change made until that handling runs is seen by its comparison with `previous`.
    auto woken = [weak = weak(), previous = std::move(previous)](const auto&) {
        auto self = weak.lock();
        if (!self || self->preferenceObservations_.empty()) return;
        self->preferenceObservations_.clear();
        self->main_.post([weak, previous] {
            auto self = weak.lock();
            if (!self) return;
            self->handlePreferenceChange(previous);
            self->observePreferences();
        });
    };
    auto& s = store_;
    preferenceObservations_.clear();
    preferenceObservations_.push_back(s.ggufModelID.observe(woken));
    preferenceObservations_.push_back(s.captureEnabled.observe(woken));
    preferenceObservations_.push_back(s.ocrLangFR.observe(woken));
    preferenceObservations_.push_back(s.ocrLangEN.observe(woken));
    preferenceObservations_.push_back(s.ocrLangES.observe(woken));
    preferenceObservations_.push_back(s.enrichmentEnabled.observe(woken));
    preferenceObservations_.push_back(s.enabled.observe(woken));
    preferenceObservations_.push_back(s.completionLength.observe(woken));
    preferenceObservations_.push_back(s.personalizationEnabled.observe(woken));
    preferenceObservations_.push_back(s.personalizationStrength.observe(woken));
    preferenceObservations_.push_back(s.prefixCorrectionEnabled.observe(woken));
    preferenceObservations_.push_back(s.acceptAllKey.observe(woken));
    preferenceObservations_.push_back(s.commitKey.observe(woken));
    preferenceObservations_.push_back(s.targetCycleKey.observe(woken));
    preferenceObservations_.push_back(s.translationModel.observe(woken));
}

void MurmurelleAppDelegate::handlePreferenceChange(const PreviousPreferences& previous) {
    if (store_.ggufModelID.get() != previous.ggufModelID) {
        // The model chosen when the job runs, so that a quick second choice wins.
        main_.post([weak = weak()] {
            if (auto self = weak.lock()) self->predictor_.swapGGUF(self->store_.ggufModelID.get());
        });
    }
    if (store_.completionLength.get() != previous.completion) {
        predictor_.setMaxTokens(store_.completionLength.get().maxTokens());
        predictor_.setMaxWords(store_.completionLength.get().maxWords());
    }
    const float strength =
        store_.personalizationEnabled.get() ? static_cast<float>(store_.personalizationStrength.get()) : 0.0f;
    if (predictor_.personalizationStrength() != strength) predictor_.setPersonalizationStrength(strength);
    if (predictor_.prefixCorrectionEnabled() != store_.prefixCorrectionEnabled.get())
        predictor_.setPrefixCorrectionEnabled(store_.prefixCorrectionEnabled.get());
    if (interceptor_) {
        interceptor_->setAcceptAllKey(store_.acceptAllKey.get());
        interceptor_->setCommitKey(store_.commitKey.get());
        interceptor_->setTargetCycleKey(store_.targetCycleKey.get());
    }
    // The runtime ignores an unchanged model, so this needs no comparison.
    main_.post([weak = weak()] {
        if (auto self = weak.lock()) self->translationRuntime_.setModel(self->store_.translationModel.get());
    });
    if (store_.captureEnabled.get() != previous.captureEnabled) applyCaptureToggle(store_.captureEnabled.get(), true);
    if (store_.ocrLanguages() != previous.ocrLangs) applyOCRLangsIfNeeded();
    if (!store_.enrichmentEnabled.get() && previous.enrichment) {
        cachedEnrichmentPrefix_.clear();
        lastEnrichedVisible_.reset();
        lastEnrichedBundleID_.reset();
        main_.post([weak = weak()] {
            if (auto self = weak.lock()) self->enricher_.invalidate();
        });
    }
    if (!store_.enabled.get() && previous.enabled) {
        if (overlay_) overlay_->hide();
        if (interceptor_) interceptor_->setActive(false);
        presenceHideNow();
        predictor_.cancel();
        predictor_.clearPredictCache();
    }
    refreshStatusItem();
}

void MurmurelleAppDelegate::applyCaptureToggle(bool on, bool requestPermissionIfNeeded) {
    if (on && requestPermissionIfNeeded && !enricher_.hasCapturePermission()) {
        main_.post([weak = weak()] {
            if (auto self = weak.lock()) self->enricher_.forcePermissionPrompt(nullptr);
        });
    }
    main_.post([weak = weak(), on] {
        if (auto self = weak.lock()) self->enricher_.setCaptureEnabled(on, nullptr);
    });
}

}  // namespace murmurelle
