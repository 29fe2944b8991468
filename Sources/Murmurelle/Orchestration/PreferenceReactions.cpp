/*
 * Carries the stored settings into the predictor, the translation runtime, the key commands, the
 * screen context and the status item. applyAtLaunch pushes values without comparing them, while
 * observe copies part of the store and subscribes to it. The first notification ends that arming
 * and posts handleChange, which works from the difference between the copy and the store, then
 * arms again.
 */
#include "Murmurelle/Orchestration/PreferenceReactions.h"

#include "Murmurelle/Orchestration/KeyCommands.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "Murmurelle/Orchestration/ScreenContext.h"
#include "Murmurelle/Orchestration/StatusItem.h"
#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleBase/BindWeak.h"

#include <utility>

namespace murmurelle {

PreferenceReactions::PreferenceReactions(Executor& main, PreferencesStore& store,
                                         TranslationRuntime& translationRuntime, PredictorViewModel& predictor,
                                         KeyCommands& keyCommands, ScreenContext& screenContext, StatusItem& statusItem,
                                         std::function<void()> standDown)
    : main_(main),
      store_(store),
      translationRuntime_(translationRuntime),
      predictor_(predictor),
      keyCommands_(keyCommands),
      screenContext_(screenContext),
      statusItem_(statusItem),
      standDown_(std::move(standDown)) {}

void PreferenceReactions::applyAtLaunch() {
    MURMURELLE_CHECK_THREAD(thread_);
    // Only queued here: the runtime gets its model when the main executor runs the job, after the
    // direct calls below.
    postTranslationModel();
    applyCompletionLength();
    predictor_.setPersonalizationStrength(personalizationStrength());
    predictor_.setPrefixCorrectionEnabled(store_.prefixCorrectionEnabled.get());
    // The predictor receives the address of the store's own history, so the store must outlive
    // that use.
    predictor_.setHistory(&store_.history());
    predictor_.configureInitialGGUF(store_.ggufModelID.get());
}

void PreferenceReactions::applyCompletionLength() {
    predictor_.setMaxTokens(store_.completionLength.get().maxTokens());
    predictor_.setMaxWords(store_.completionLength.get().maxWords());
}

// Switched off is expressed as strength zero, so the switch and the strength share one path: with
// 0.5 stored and the switch off this gives 0, and changing the stored value then alters nothing in
// the predictor.
float PreferenceReactions::personalizationStrength() const {
    return store_.personalizationEnabled.get() ? static_cast<float>(store_.personalizationStrength.get()) : 0.0f;
}

void PreferenceReactions::postTranslationModel() {
    // The runtime ignores an unchanged model, so this needs no comparison.
    main_.post(bindWeak(&PreferenceReactions::applyTranslationModel, weakFactory_.weakPtr()));
}

void PreferenceReactions::applyTranslationModel() {
    translationRuntime_.setModel(store_.translationModel.get());
}

void PreferenceReactions::swapModel() {
    // The model chosen when the job runs, so that a quick second choice wins.
    predictor_.swapGGUF(store_.ggufModelID.get());
}

// Holds just the settings that handleChange compares with their old values. The others are checked
// against the predictor's own state or applied again at each handling.
PreferenceReactions::Previous PreferenceReactions::current() const {
    return Previous{
        .ggufModelID = store_.ggufModelID.get(),
        .captureEnabled = store_.captureEnabled.get(),
        .ocrLangs = store_.ocrLanguages(),
        .enrichment = store_.enrichmentEnabled.get(),
        .enabled = store_.enabled.get(),
        .completion = store_.completionLength.get(),
    };
}

void PreferenceReactions::observe() {
    MURMURELLE_CHECK_THREAD(thread_);
    // One arming: the first change of any tracked setting drops them all and posts one handling, so
    // every change made until that handling runs is seen by its comparison with `previous`.
    auto woken = [weak = weakFactory_.weakPtr(), previous = current()](const auto&) {
        auto* self = weak.get();
        // An empty list means this arming has already been used, so a further notification posts
        // no second job.
        if (!self || self->observations_.empty()) return;
        self->observations_.clear();
        self->main_.post([weak, previous] {
            auto* self = weak.get();
            if (!self) return;
            self->handleChange(previous);
            // Arming comes after the handling, so the next copy starts from the values just
            // handled.
            self->observe();
        });
    };
    auto& s = store_;
    // Calling observe again replaces the current arming instead of adding a second set of
    // subscriptions.
    observations_.clear();
    observations_.push_back(s.ggufModelID.observe(woken));
    observations_.push_back(s.captureEnabled.observe(woken));
    observations_.push_back(s.ocrLangFR.observe(woken));
    observations_.push_back(s.ocrLangEN.observe(woken));
    observations_.push_back(s.ocrLangES.observe(woken));
    observations_.push_back(s.enrichmentEnabled.observe(woken));
    observations_.push_back(s.enabled.observe(woken));
    observations_.push_back(s.completionLength.observe(woken));
    // Settings missing from the copy still need a subscription here, or their change would wait
    // until another setting woke the handler.
    observations_.push_back(s.personalizationEnabled.observe(woken));
    observations_.push_back(s.personalizationStrength.observe(woken));
    observations_.push_back(s.prefixCorrectionEnabled.observe(woken));
    observations_.push_back(s.acceptAllKey.observe(woken));
    observations_.push_back(s.commitKey.observe(woken));
    observations_.push_back(s.targetCycleKey.observe(woken));
    observations_.push_back(s.translationModel.observe(woken));
}

// Compares end states, not single steps: if `enabled` goes from true to false and back before this
// runs, nothing is stood down.
void PreferenceReactions::handleChange(const Previous& previous) {
    if (store_.ggufModelID.get() != previous.ggufModelID) {
        main_.post(bindWeak(&PreferenceReactions::swapModel, weakFactory_.weakPtr()));
    }
    if (store_.completionLength.get() != previous.completion) applyCompletionLength();
    const float strength = personalizationStrength();
    if (predictor_.personalizationStrength() != strength) predictor_.setPersonalizationStrength(strength);
    if (predictor_.prefixCorrectionEnabled() != store_.prefixCorrectionEnabled.get())
        predictor_.setPrefixCorrectionEnabled(store_.prefixCorrectionEnabled.get());
    // Key bindings and the translation model are applied again whichever setting woke the handler.
    keyCommands_.bindKeys();
    postTranslationModel();
    if (store_.captureEnabled.get() != previous.captureEnabled)
        screenContext_.applyCaptureToggle(store_.captureEnabled.get(), true);
    if (store_.ocrLanguages() != previous.ocrLangs) screenContext_.applyOCRLangsIfNeeded();
    // Acts only on the change from on to off; switching enrichment on needs no step here.
    if (!store_.enrichmentEnabled.get() && previous.enrichment) screenContext_.dropScreenText();
    if (!store_.enabled.get() && previous.enabled) {
        // Calling an empty std::function would throw, hence the test.
        if (standDown_) standDown_();
        predictor_.cancel();
        predictor_.clearPredictCache();
    }
    statusItem_.refreshTitles();
}

}  // namespace murmurelle
