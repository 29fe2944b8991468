/*
 * Turns menu rows and a second program start into windows and setting changes. Commands reach the
 * object through weak pointers, so a row chosen after its destruction finds nothing to act on.
 * Windows come from the surface factory and are owned here: the instructions editor is built with
 * the object, the preferences and the history at their first opening. The onboarding decision
 * combines a stored flag, the accessibility answer passed in and a check for the chosen model.
 * Setting changes are written to the store before the screen context is told.
 */
#include "Murmurelle/Orchestration/MenuCommands.h"

#include "Murmurelle/Orchestration/PersonalLearning.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "Murmurelle/Orchestration/ScreenContext.h"
#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UserDefaults.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleLog/Log.h"

#include <utility>

namespace murmurelle {

namespace {

// A missing key or a value of another type counts as false: a stored string "true" does not set
// the flag.
bool flagSet(const UserDefaults& defaults, std::string_view key) {
    const auto* value = defaults.value(key);
    return value && value->is_boolean() && value->get<bool>();
}

bool ghostModelAtHand(const PreferencesStore& store, const Environment& environment) {
    return GGUFModelOption::option(store.ggufModelID.get()).isResolvable(environment);
}

}  // namespace

// The instructions editor is made here, which lets openCustomInstructions() show it without a
// check for null.
MenuCommands::MenuCommands(Executor& main, const Environment& environment, PreferencesStore& store,
                           SurfaceFactory& surfaces, PredictorViewModel& predictor, ScreenContext& screenContext,
                           PersonalLearning& learning, StatusItem& statusItem, RefusedKeys& refusedKeys,
                           std::function<void()> beep)
    : main_(main),
      environment_(environment),
      store_(store),
      surfaces_(surfaces),
      predictor_(predictor),
      screenContext_(screenContext),
      learning_(learning),
      statusItem_(statusItem),
      refusedKeys_(refusedKeys),
      beep_(std::move(beep)),
      customInstructions_(surfaces.makeInstructionsEditor()) {}

StatusItem::Commands MenuCommands::commands(std::function<void()> quit) {
    const auto weak = weakFactory_.weakPtr();
    return StatusItem::Commands{
        .toggleCapture = bindWeak(&MenuCommands::toggleCapture, weak),
        .disableEnrichmentNow = bindWeak(&MenuCommands::disableEnrichmentNow, weak),
        .openCustomInstructions = bindWeak(&MenuCommands::openCustomInstructions, weak),
        .openPreferences = bindWeak(&MenuCommands::openPreferences, weak),
        .openOnboarding = bindWeak(&MenuCommands::openOnboarding, weak),
        .quit = std::move(quit),
    };
}

// One unmet condition is enough: with the flag set and the permission given, a chosen model that
// does not resolve still brings the onboarding back.
bool MenuCommands::shouldShowOnboarding(bool trusted) const {
    if (!flagSet(store_.defaults(), "onboardingDone")) return true;
    if (!trusted) return true;
    return !ghostModelAtHand(store_, environment_);
}

void MenuCommands::onboardIfNeeded(bool trusted) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!shouldShowOnboarding(trusted)) return;
    onboarding_ = makeOnboardingWindow();
    onboarding_->show();
    // Written once the window is shown, not when its steps are finished; later launches show it
    // again for a lacking permission or model.
    store_.defaults().set("onboardingDone", true);
}

void MenuCommands::answerSecondLaunch(bool trusted) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (shouldShowOnboarding(trusted)) {
        Log::info(LogModule::ui, "second_launch_shows_onboarding");
        // Goes through openOnboarding(), which reuses a window already built and leaves the stored
        // flag alone, unlike onboardIfNeeded().
        openOnboarding();
    } else {
        Log::info(LogModule::ui, "second_launch_shows_preferences");
        openPreferences();
    }
}

std::unique_ptr<OnboardingSurface> MenuCommands::makeOnboardingWindow() {
    OnboardingSetup setup;
    setup.ghost = GGUFModelOption::option(store_.ggufModelID.get()).downloadable();
    // When the chosen model has nothing to download, the default model's download is offered
    // instead; the translation model has no such fallback.
    if (!setup.ghost) setup.ghost = GGUFModelOption::option(GGUFModelOption::defaultID()).downloadable();
    setup.translation = store_.translationModel.get().downloadable();
    // The setting is read at the time of the call, so a model chosen while the window is open
    // counts. False once this object is gone.
    setup.ghostReady = [weak = weakFactory_.weakPtr()] {
        auto* self = weak.get();
        return self && ghostModelAtHand(self->store_, self->environment_);
    };
    // The download may end on another thread: the object is looked at on the main thread only.
    setup.onGhostInstalled = [weak = weakFactory_.weakPtr(), &main = main_] {
        // The executor is captured by itself, because reaching it through the object would mean
        // touching the object off the main thread. It must outlive the callback.
        main.post([weak] {
            if (auto* self = weak.get()) self->predictor_.reloadAfterDownload(nullptr);
        });
    };
    return surfaces_.makeOnboarding(std::move(setup));
}

void MenuCommands::setCapture(bool enabled) {
    store_.captureEnabled.set(enabled);
    screenContext_.applyCaptureToggle(enabled, true);
}

void MenuCommands::toggleCapture() {
    MURMURELLE_CHECK_THREAD(thread_);
    setCapture(!store_.captureEnabled.get());
}

void MenuCommands::disableEnrichmentNow() {
    MURMURELLE_CHECK_THREAD(thread_);
    // Already off: a repeated command neither drops the text again nor beeps.
    if (!store_.enrichmentEnabled.get()) return;
    // Turned off first, so that the setting already reads false while the text is dropped and the
    // titles are refreshed.
    store_.enrichmentEnabled.set(false);
    screenContext_.dropScreenText();
    statusItem_.refreshTitles();
    if (beep_) beep_();
}

void MenuCommands::openCustomInstructions() {
    MURMURELLE_CHECK_THREAD(thread_);
    customInstructions_->show();
}

void MenuCommands::openOnboarding() {
    MURMURELLE_CHECK_THREAD(thread_);
    // The first window built, at launch or here, is the one shown from then on.
    if (!onboarding_) onboarding_ = makeOnboardingWindow();
    onboarding_->show();
}

void MenuCommands::openPreferences() {
    MURMURELLE_CHECK_THREAD(thread_);
    // The callbacks stay with a window that is kept, so they look the object up at each call
    // instead of holding a plain pointer.
    if (!preferences_) {
        const auto weak = weakFactory_.weakPtr();
        preferences_ = surfaces_.makePreferences(PreferencesSetup{
            .store = store_,
            .refusedKeys = refusedKeys_,
            .hasCapturePermission =
                [weak] {
                    auto* self = weak.get();
                    return self && self->screenContext_.enricher().hasCapturePermission();
                },
            .forcePermissionPrompt =
                [weak](std::function<void()> done) {
                    auto* self = weak.get();
                    // With the object gone there is no prompt, and `done` is not called.
                    if (!self) return;
                    self->screenContext_.enricher().forcePermissionPrompt([done = std::move(done)] {
                        // `done` may be empty, and calling an empty std::function throws.
                        if (done) done();
                    });
                },
            .onCaptureToggle = bindWeak(&MenuCommands::setCapture, weak),
            .onOpenOnboarding = bindWeak(&MenuCommands::openOnboarding, weak),
            .onOpenHistoryViewer = bindWeak(&MenuCommands::openHistoryViewer, weak),
            .onClearPersonalization = bindWeak(&MenuCommands::clearPersonalization, weak),
        });
    }
    preferences_->show();
}

void MenuCommands::openHistoryViewer() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!historyViewer_) historyViewer_ = surfaces_.makeHistoryViewer(store_.history());
    historyViewer_->show();
}

void MenuCommands::clearPersonalization() {
    MURMURELLE_CHECK_THREAD(thread_);
    learning_.clearPersonalization();
}

}  // namespace murmurelle
