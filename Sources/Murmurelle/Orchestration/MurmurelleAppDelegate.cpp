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

std::shared_ptr<MurmurelleAppDelegate> MurmurelleAppDelegate::make(AppParts parts) {
    return std::shared_ptr<MurmurelleAppDelegate>(new MurmurelleAppDelegate(std::move(parts)));
}

MurmurelleAppDelegate::MurmurelleAppDelegate(AppParts parts)
    : parts_(std::move(parts)),
      statusItem_(parts_.main, parts_.clock, parts_.store, parts_.ledger, parts_.surfaces),
      hosts_(parts_.axClient, parts_.hostReads, parts_.background, parts_.main),
      predictor_(GGUFModelOption::defaultID(), parts_.predictor),
      learning_(parts_.main, parts_.clock, parts_.store, predictor_),
      screenContext_(parts_.main, parts_.clock, parts_.store, parts_.screenContext),
      replyCommit_(parts_.main, parts_.clock, parts_.store, parts_.ledger, parts_.translationRuntime, hosts_,
                   parts_.predictor.recognizer, parts_.surfaces,
                   ReplyCommit::Hooks{
                       .standGhostDown =
                           [this] { standGhostDown(LifecycleEndReason::of(LifecycleEndReason::Kind::focusChange)); },
                       .dismissText = [this](std::string text) { dismissedForText_ = std::move(text); },
                       .visibleText = [this] { return screenContext_.visible(); },
                   }),
      customInstructions_(parts_.surfaces.makeInstructionsEditor()),
      typoDetector_(parts_.predictor.spellChecker) {}

MurmurelleAppDelegate::~MurmurelleAppDelegate() = default;

void MurmurelleAppDelegate::applicationDidFinishLaunching() {
    // 1. An accessory program: the executable keeps Qt from quitting when a window closes.
    installEditMenuShortcuts();
    overlay_ = parts_.surfaces.makeGhost();
    presence_ = parts_.surfaces.makePresence();
    installStatusItem();
    parts_.axClient.ensureTrusted(true);

    replyCommit_.install();

    // The handler runs on the tap's thread: it only posts the key. The object is looked at, and
    // may end, on the main thread alone.
    interceptor_ = parts_.makeInterceptor(
        [weak = weakFactory_.weakPtr(), &main = parts_.main](const KeyCommandInterceptor::Press& press) {
            // Only a hint here, but a program on its way out takes no more keys from the host.
            if (!weak.watch().isValid()) return false;
            main.post([weak, press] {
                auto* self = weak.get();
                if (!self) return;
                if (!self->handleKey(press)) self->replayKey(press);
            });
            return true;
        });
    if (!interceptor_->install()) Log::warn(LogModule::input, "key_interceptor_install_failed");
    bindKeys();

    parts_.main.post([weak = weak()] {
        auto self = weak.lock();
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
    if (shouldShowOnboarding()) showOnboarding();
    launched_ = true;
}

void MurmurelleAppDelegate::armPollTimer() {
    pollTimer_ = schedule(parts_.main, passInterval, [weak = weak()] {
        auto self = weak.lock();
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

void MurmurelleAppDelegate::tickThrottled() { postOnce(passPending_, &MurmurelleAppDelegate::tick); }

void MurmurelleAppDelegate::repaintThrottled() { postOnce(repaintPending_, &MurmurelleAppDelegate::repaint); }

void MurmurelleAppDelegate::bindKeys() {
    if (!interceptor_) return;
    interceptor_->bindKeys(KeyCommandInterceptor::Bindings{parts_.store.acceptAllKey.get(), parts_.store.commitKey.get(),
                                                           parts_.store.targetCycleKey.get()});
}

bool MurmurelleAppDelegate::shouldShowOnboarding() const {
    if (!flagSet(parts_.store.defaults(), "onboardingDone")) return true;
    if (!parts_.axClient.isTrusted()) return true;
    return !GGUFModelOption::option(parts_.store.ggufModelID.get()).isResolvable(parts_.environment);
}

std::unique_ptr<OnboardingSurface> MurmurelleAppDelegate::makeOnboardingWindow() {
    OnboardingSetup setup;
    setup.ghost = GGUFModelOption::option(parts_.store.ggufModelID.get()).downloadable();
    if (!setup.ghost) setup.ghost = GGUFModelOption::option(GGUFModelOption::defaultID()).downloadable();
    setup.translation = parts_.store.translationModel.get().downloadable();
    setup.ghostReady = [weak = weak()] {
        auto self = weak.lock();
        return self && GGUFModelOption::option(self->parts_.store.ggufModelID.get()).isResolvable(self->parts_.environment);
    };
    setup.onGhostInstalled = [weak = weak()] {
        auto self = weak.lock();
        if (!self) return;
        self->parts_.main.post([weak] {
            if (auto self = weak.lock()) self->predictor_.reloadAfterDownload(nullptr);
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
        auto self = weak.lock();
        if (!self) return;
        self->parts_.main.post([weak] {
            auto self = weak.lock();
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
        if (auto self = weak.lock()) self->tickThrottled();
    });
}

void MurmurelleAppDelegate::quit() {
    if (parts_.quit) parts_.quit();
}

}  // namespace murmurelle
