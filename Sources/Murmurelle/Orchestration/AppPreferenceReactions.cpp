#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "Murmurelle/Stores/PreferencesStore.h"

namespace murmurelle {

MurmurelleAppDelegate::PreviousPreferences MurmurelleAppDelegate::currentPreferenceValues() const {
    return PreviousPreferences{
        .ggufModelID = parts_.store.ggufModelID.get(),
        .captureEnabled = parts_.store.captureEnabled.get(),
        .ocrLangs = parts_.store.ocrLanguages(),
        .enrichment = parts_.store.enrichmentEnabled.get(),
        .enabled = parts_.store.enabled.get(),
        .completion = parts_.store.completionLength.get(),
    };
}

void MurmurelleAppDelegate::observePreferences() {
    auto previous = currentPreferenceValues();
    // One arming: the first change of any tracked setting drops them all and posts one handling, so
    // every change made until that handling runs is seen by its comparison with `previous`.
    auto woken = [weak = weak(), previous = std::move(previous)](const auto&) {
        auto* self = weak.get();
        if (!self || self->preferenceObservations_.empty()) return;
        self->preferenceObservations_.clear();
        self->parts_.main.post([weak, previous] {
            auto* self = weak.get();
            if (!self) return;
            self->handlePreferenceChange(previous);
            self->observePreferences();
        });
    };
    auto& s = parts_.store;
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
    if (parts_.store.ggufModelID.get() != previous.ggufModelID) {
        // The model chosen when the job runs, so that a quick second choice wins.
        parts_.main.post([weak = weak()] {
            if (auto* self = weak.get()) self->predictor_.swapGGUF(self->parts_.store.ggufModelID.get());
        });
    }
    if (parts_.store.completionLength.get() != previous.completion) {
        predictor_.setMaxTokens(parts_.store.completionLength.get().maxTokens());
        predictor_.setMaxWords(parts_.store.completionLength.get().maxWords());
    }
    const float strength =
        parts_.store.personalizationEnabled.get() ? static_cast<float>(parts_.store.personalizationStrength.get()) : 0.0f;
    if (predictor_.personalizationStrength() != strength) predictor_.setPersonalizationStrength(strength);
    if (predictor_.prefixCorrectionEnabled() != parts_.store.prefixCorrectionEnabled.get())
        predictor_.setPrefixCorrectionEnabled(parts_.store.prefixCorrectionEnabled.get());
    keyCommands_.bindKeys();
    // The runtime ignores an unchanged model, so this needs no comparison.
    parts_.main.post([weak = weak()] {
        if (auto* self = weak.get()) self->parts_.translationRuntime.setModel(self->parts_.store.translationModel.get());
    });
    if (parts_.store.captureEnabled.get() != previous.captureEnabled) applyCaptureToggle(parts_.store.captureEnabled.get(), true);
    if (parts_.store.ocrLanguages() != previous.ocrLangs) screenContext_.applyOCRLangsIfNeeded();
    if (!parts_.store.enrichmentEnabled.get() && previous.enrichment) screenContext_.dropScreenText();
    if (!parts_.store.enabled.get() && previous.enabled) {
        fullStandDown();
        predictor_.cancel();
        predictor_.clearPredictCache();
    }
    statusItem_.refreshTitles();
}

void MurmurelleAppDelegate::applyCaptureToggle(bool on, bool requestPermissionIfNeeded) {
    screenContext_.applyCaptureToggle(on, requestPermissionIfNeeded);
}

}  // namespace murmurelle
