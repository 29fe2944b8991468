#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

namespace murmurelle {

namespace {

bool flagSet(const UserDefaults& defaults, std::string_view key) {
    const auto* value = defaults.value(key);
    return value && value->is_boolean() && value->get<bool>();
}

}  // namespace

std::unique_ptr<MurmurelleAppDelegate> MurmurelleAppDelegate::make(AppParts parts) {
    return std::unique_ptr<MurmurelleAppDelegate>(new MurmurelleAppDelegate(std::move(parts)));
}

MurmurelleAppDelegate::MurmurelleAppDelegate(AppParts parts)
    : parts_(std::move(parts)),
      statusItem_(parts_.main, parts_.clock, parts_.store, parts_.ledger, parts_.surfaces),
      hosts_(parts_.axClient, parts_.main),
      predictor_(GGUFModelOption::defaultID(), parts_.predictor),
      learning_(parts_.main, parts_.clock, parts_.store, predictor_),
      screenContext_(parts_.main, parts_.clock, parts_.store, parts_.screenContext),
      ghost_(parts_.main, parts_.clock, parts_.environment, parts_.store, parts_.surfaces, hosts_, predictor_,
             screenContext_, learning_, parts_.predictor.spellChecker, passTraces_, [this] { repaintThrottled(); }),
      replyCommit_(parts_.main, parts_.clock, parts_.store, parts_.ledger, parts_.translationRuntime, hosts_,
                   parts_.predictor.recognizer, parts_.surfaces,
                   ReplyCommit::Hooks{
                       .standGhostDown =
                           [this] { ghost_.standDown(LifecycleEndReason::of(LifecycleEndReason::Kind::focusChange)); },
                       .dismissText = [this](std::string text) { ghost_.dismissText(std::move(text)); },
                       .visibleText = [this] { return screenContext_.visible(); },
                       .drawnCaret = [this] { return ghost_.drawnCaret(); },
                   }),
      keyCommands_(parts_.main, parts_.store, parts_.ledger, hosts_, predictor_, ghost_, replyCommit_, learning_,
                   parts_.makeInterceptor),
      customInstructions_(parts_.surfaces.makeInstructionsEditor()) {}

MurmurelleAppDelegate::~MurmurelleAppDelegate() = default;

void MurmurelleAppDelegate::applicationDidFinishLaunching() {
    MURMURELLE_CHECK_THREAD(thread_);
    // 1. An accessory program: the executable keeps Qt from quitting when a window closes.
    installEditMenuShortcuts();
    presence_ = parts_.surfaces.makePresence();
    installStatusItem();
    // The permission is asked on the session bus, off the main thread; the onboarding waits for its answer.
    hosts_.checkTrust(true, weakFactory_.watch(), [this](bool trusted) {
        if (shouldShowOnboarding(trusted)) showOnboarding();
    });

    replyCommit_.install();

    // The keys first: the ghost arms them while it shows.
    keyCommands_.install();
    ghost_.install(keyCommands_.interceptor());

    parts_.main.post([weak = weak()] {
        auto* self = weak.get();
        if (!self) return;
        self->parts_.translationRuntime.setModel(self->parts_.store.translationModel.get());
    });

    predictor_.setMaxTokens(parts_.store.completionLength.get().maxTokens());
    predictor_.setMaxWords(parts_.store.completionLength.get().maxWords());
    predictor_.setPersonalizationStrength(
        parts_.store.personalizationEnabled.get() ? static_cast<float>(parts_.store.personalizationStrength.get()) : 0.0f);
    predictor_.setPrefixCorrectionEnabled(parts_.store.prefixCorrectionEnabled.get());
    predictor_.setHistory(&parts_.store.history());
    predictor_.configureInitialGGUF(parts_.store.ggufModelID.get());

    learning_.startHistoryJob();

    screenContext_.start();

    observePreferences();
    observeSuggestionForInstantPaint();
    wireAXPushDetection();
    armPollTimer();
    statusItem_.installHotkeys(parts_.keyMonitor);
    launched_ = true;
}

void MurmurelleAppDelegate::armPollTimer() {
    pollTimer_ = schedule(parts_.main, passInterval, [weak = weak()] {
        auto* self = weak.get();
        if (!self) return;
        self->tick();
        self->refreshLivingIcon();
        self->armPollTimer();
    });
}

void MurmurelleAppDelegate::postOnce(bool& pending, void (MurmurelleAppDelegate::*run)()) {
    if (pending) return;
    pending = true;
    parts_.main.post([weak = weakFactory_.weakPtr(), &pending, run] {
        auto* self = weak.get();
        if (!self) return;
        pending = false;
        (self->*run)();
        self->refreshLivingIcon();
    });
}

void MurmurelleAppDelegate::tickThrottled() {
    MURMURELLE_CHECK_THREAD(thread_);
    postOnce(passPending_, &MurmurelleAppDelegate::tickForHostChange);
}

void MurmurelleAppDelegate::repaintThrottled() {
    MURMURELLE_CHECK_THREAD(thread_);
    postOnce(repaintPending_, &MurmurelleAppDelegate::repaint);
}

bool MurmurelleAppDelegate::shouldShowOnboarding(bool trusted) const {
    if (!flagSet(parts_.store.defaults(), "onboardingDone")) return true;
    if (!trusted) return true;
    return !GGUFModelOption::option(parts_.store.ggufModelID.get()).isResolvable(parts_.environment);
}

std::unique_ptr<OnboardingSurface> MurmurelleAppDelegate::makeOnboardingWindow() {
    OnboardingSetup setup;
    setup.ghost = GGUFModelOption::option(parts_.store.ggufModelID.get()).downloadable();
    if (!setup.ghost) setup.ghost = GGUFModelOption::option(GGUFModelOption::defaultID()).downloadable();
    setup.translation = parts_.store.translationModel.get().downloadable();
    setup.ghostReady = [weak = weak()] {
        auto* self = weak.get();
        return self && GGUFModelOption::option(self->parts_.store.ggufModelID.get()).isResolvable(self->parts_.environment);
    };
    // The download may end on another thread: the object is looked at on the main thread only.
    setup.onGhostInstalled = [weak = weak(), &main = parts_.main] {
        main.post([weak] {
            if (auto* self = weak.get()) self->predictor_.reloadAfterDownload(nullptr);
        });
    };
    return parts_.surfaces.makeOnboarding(std::move(setup));
}

void MurmurelleAppDelegate::showOnboarding() {
    onboarding_ = makeOnboardingWindow();
    onboarding_->show();
    parts_.store.defaults().set("onboardingDone", true);
}

void MurmurelleAppDelegate::installEditMenuShortcuts() { editMenuInstalled_ = true; }

void MurmurelleAppDelegate::observeSuggestionForInstantPaint() {
    if (parts_.environment.get("MURMURELLE_INSTANT_PAINT_OFF")) return;
    // One-shot: the first change after arming asks for a pass, and the pass's block arms it again.
    suggestionObservation_ = predictor_.suggestion.observe([weak = weak()](const std::string&) {
        auto* self = weak.get();
        if (!self) return;
        self->parts_.main.post([weak] {
            auto* self = weak.get();
            if (!self) return;
            // Drawn from the field as the last pass read it: the host is not asked again.
            self->repaintThrottled();
            self->observeSuggestionForInstantPaint();
        });
    });
}

void MurmurelleAppDelegate::wireAXPushDetection() {
    if (parts_.environment.get("MURMURELLE_AX_PUSH_OFF")) return;
    parts_.axClient.setOnHostAXChanged([weak = weak()] {
        if (auto* self = weak.get()) self->tickThrottled();
    });
}

void MurmurelleAppDelegate::quit() {
    if (parts_.quit) parts_.quit();
}

}  // namespace murmurelle
