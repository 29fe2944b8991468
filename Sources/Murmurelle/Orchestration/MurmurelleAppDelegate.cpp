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
      main_(parts_.main),
      store_(parts_.store),
      ledger_(parts_.ledger),
      axClient_(parts_.axClient),
      predictor_(GGUFModelOption::defaultID(), parts_.predictor),
      translationRuntime_(parts_.translationRuntime),
      translationHUD_(parts_.surfaces.makeTranslationCard()),
      carnet_(parts_.surfaces.makeUsageCard()),
      customInstructions_(parts_.surfaces.makeInstructionsEditor()),
      enricher_(parts_.screenContext),
      typoDetector_(parts_.predictor.spellChecker) {}

MurmurelleAppDelegate::~MurmurelleAppDelegate() = default;

void MurmurelleAppDelegate::applicationDidFinishLaunching() {
    // 1. An accessory program: the executable keeps Qt from quitting when a window closes.
    installEditMenuShortcuts();
    overlay_ = parts_.surfaces.makeGhost();
    presence_ = parts_.surfaces.makePresence();
    installStatusItem();
    axClient_.ensureTrusted(true);

    translationHUD_->setOnMoved([weak = weak()](const std::optional<std::string>& bundleID, Size offset) {
        auto self = weak.lock();
        if (!self || !bundleID) return;
        self->store_.hudAnchors().upsert(HUDAnchor{*bundleID, HUDEdge::left, offset.width, offset.height});
    });

    // The handler runs on the tap's thread: it touches nothing but the weak reference.
    interceptor_ = parts_.makeInterceptor([weak = weak()](const KeyCommandInterceptor::Press& press) {
        auto self = weak.lock();
        if (!self) return false;
        self->main_.post([weak, press] {
            auto self = weak.lock();
            if (!self) return;
            // The key was swallowed before we knew whether anything was shown: when the command finds
            // nothing to act on (the ghost went in the meantime), the host gets its key back.
            if (!self->handleKey(press) && self->interceptor_) {
                Log::info(LogModule::input, "key_replayed");
                self->interceptor_->replay(press.event);
            }
        });
        return true;
    });
    if (!interceptor_->install()) Log::warn(LogModule::input, "key_interceptor_install_failed");
    interceptor_->setAcceptAllKey(store_.acceptAllKey.get());
    interceptor_->setCommitKey(store_.commitKey.get());
    interceptor_->setTargetCycleKey(store_.targetCycleKey.get());

    main_.post([weak = weak()] {
        auto self = weak.lock();
        if (!self) return;
        self->translationRuntime_.setModel(self->store_.translationModel.get());
    });

    predictor_.setMaxTokens(store_.completionLength.get().maxTokens());
    predictor_.setMaxWords(store_.completionLength.get().maxWords());
    predictor_.setPersonalizationStrength(
        store_.personalizationEnabled.get() ? static_cast<float>(store_.personalizationStrength.get()) : 0.0f);
    predictor_.setPrefixCorrectionEnabled(store_.prefixCorrectionEnabled.get());
    predictor_.setHistory(&store_.history());
    predictor_.configureInitialGGUF(store_.ggufModelID.get());

    startHistoryJob();

    main_.post([weak = weak()] {
        if (auto self = weak.lock()) self->enricher_.setCaptureEnabled(self->store_.captureEnabled.get(), nullptr);
    });
    applyOCRLangsIfNeeded();
    if (store_.captureEnabled.get() && !enricher_.hasCapturePermission()) {
        Log::warn(LogModule::input, "screen_recording_permission_missing");
        main_.post([weak = weak()] {
            if (auto self = weak.lock()) self->enricher_.forcePermissionPrompt(nullptr);
        });
    }

    observePreferences();
    observeSuggestionForInstantPaint();
    wireAXPushDetection();
    armPollTimer();
    installGlobalHotkey();
    if (shouldShowOnboarding()) showOnboarding();
    launched_ = true;
}

void MurmurelleAppDelegate::armPollTimer() {
    pollTimer_ = schedule(main_, passInterval, [weak = weak()] {
        auto self = weak.lock();
        if (!self) return;
        self->tick();
        self->refreshLivingIcon();
        self->armPollTimer();
    });
}

void MurmurelleAppDelegate::startHistoryJob() {
    // Each step holds the object weakly and ends the job once it is gone. The flags are set only
    // after their clean-up returned, so a clean-up cut short runs again at the next launch.
    auto& history = store_.history();
    auto weak = this->weak();
    history.load(main_, [weak, &history] {
        if (!weak.lock()) return;
        history.importPendingIfNeeded(weak.lock()->main_, [weak, &history](int) {
            auto self = weak.lock();
            if (!self) return;
            auto rebuild = [weak, &history] {
                auto self = weak.lock();
                if (!self) return;
                history.allEntries(self->main_, [weak](TypingHistoryStore::Entries entries) {
                    if (auto self = weak.lock()) self->predictor_.rebuildPersonalization(std::move(entries), nullptr);
                });
            };
            auto pruneV3 = [weak, &history, rebuild] {
                auto self = weak.lock();
                if (!self) return;
                if (flagSet(self->store_.defaults(), "corpusPrunedV3")) return rebuild();
                history.pruneLowQuality(self->main_, [weak, rebuild](int deleted) {
                    auto self = weak.lock();
                    if (!self) return;
                    self->store_.defaults().set("corpusPrunedV3", true);
                    Log::info(LogModule::context, "corpus_prune_v3_done", deleted);
                    rebuild();
                });
            };
            if (flagSet(self->store_.defaults(), "corpusPrunedV2")) return pruneV3();
            history.pruneLowQuality(self->main_, [weak, pruneV3](int deleted) {
                auto self = weak.lock();
                if (!self) return;
                self->store_.defaults().set("corpusPrunedV2", true);
                Log::info(LogModule::context, "corpus_prune_v2_done", deleted);
                pruneV3();
            });
        });
    });
}

void MurmurelleAppDelegate::tickThrottled() {
    if (caretRefinementPending_) return;
    caretRefinementPending_ = true;
    main_.post([weak = weak()] {
        auto self = weak.lock();
        if (!self) return;
        self->caretRefinementPending_ = false;
        self->tick();
        self->refreshLivingIcon();
    });
}

bool MurmurelleAppDelegate::shouldShowOnboarding() const {
    if (!flagSet(store_.defaults(), "onboardingDone")) return true;
    if (!axClient_.isTrusted()) return true;
    return !GGUFModelOption::option(store_.ggufModelID.get()).isResolvable(parts_.environment);
}

std::unique_ptr<OnboardingSurface> MurmurelleAppDelegate::makeOnboardingWindow() {
    OnboardingSetup setup;
    setup.ghost = GGUFModelOption::option(store_.ggufModelID.get()).downloadable();
    if (!setup.ghost) setup.ghost = GGUFModelOption::option(GGUFModelOption::defaultID()).downloadable();
    setup.translation = store_.translationModel.get().downloadable();
    setup.ghostReady = [weak = weak()] {
        auto self = weak.lock();
        return self && GGUFModelOption::option(self->store_.ggufModelID.get()).isResolvable(self->parts_.environment);
    };
    setup.onGhostInstalled = [weak = weak()] {
        auto self = weak.lock();
        if (!self) return;
        self->main_.post([weak] {
            if (auto self = weak.lock()) self->predictor_.reloadAfterDownload(nullptr);
        });
    };
    return parts_.surfaces.makeOnboarding(std::move(setup));
}

void MurmurelleAppDelegate::showOnboarding() {
    onboarding_ = makeOnboardingWindow();
    onboarding_->show();
    store_.defaults().set("onboardingDone", true);
}

void MurmurelleAppDelegate::installEditMenuShortcuts() { editMenuInstalled_ = true; }

void MurmurelleAppDelegate::observeSuggestionForInstantPaint() {
    if (parts_.environment.get("MURMURELLE_INSTANT_PAINT_OFF")) return;
    // One-shot: the first change after arming asks for a pass, and the pass's block arms it again.
    suggestionObservation_ = predictor_.suggestion.observe([weak = weak()](const std::string&) {
        auto self = weak.lock();
        if (!self) return;
        self->main_.post([weak] {
            auto self = weak.lock();
            if (!self) return;
            self->tickThrottled();
            self->observeSuggestionForInstantPaint();
        });
    });
}

void MurmurelleAppDelegate::wireAXPushDetection() {
    if (parts_.environment.get("MURMURELLE_AX_PUSH_OFF")) return;
    axClient_.setOnHostAXChanged([weak = weak()] {
        if (auto self = weak.lock()) self->tickThrottled();
    });
}

void MurmurelleAppDelegate::applyOCRLangsIfNeeded() {
    auto languages = store_.ocrLanguages();
    if (languages == lastOCRLangsApplied_) return;
    lastOCRLangsApplied_ = languages;
    enricher_.setOCRLanguages(std::move(languages));
}

void MurmurelleAppDelegate::quit() {
    if (parts_.quit) parts_.quit();
}

}  // namespace murmurelle
