#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "MurmurelleAX/AXClient.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleCore/TargetSelection.h"
#include "MurmurelleTyping/TypoSuggestion.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

class PreferencesStore;
class TranslationRuntime;
class UsageLedger;
class UserDefaults;

// What the application object is built from; the composition root picks every piece.
struct AppParts {
    Executor& main;
    const Clock& clock;
    const Environment& environment;
    PreferencesStore& store;
    UsageLedger& ledger;
    AXClient& axClient;
    TranslationRuntime& translationRuntime;
    ScreenContextControl& screenContext;
    SurfaceFactory& surfaces;
    PredictorParts predictor;
    std::function<std::unique_ptr<KeyCommandInterceptor>(KeyCommandInterceptor::Handler)> makeInterceptor;
    std::function<void()> quit;  // ends the event loop
};

// The spine of the program: owns every long-lived component, wires them together, runs the launch
// sequence and the 50 ms pass. Main thread only, except the key handler, which only posts.
class MurmurelleAppDelegate final : public std::enable_shared_from_this<MurmurelleAppDelegate> {
public:
    static constexpr std::chrono::milliseconds passInterval{50};

    // Reads the settings and stores; loads no model and shows nothing.
    static std::shared_ptr<MurmurelleAppDelegate> make(AppParts parts);
    ~MurmurelleAppDelegate();
    MurmurelleAppDelegate(const MurmurelleAppDelegate&) = delete;
    MurmurelleAppDelegate& operator=(const MurmurelleAppDelegate&) = delete;

    // The launch sequence, once the event loop runs.
    void applicationDidFinishLaunching();

    // Asks for one extra pass as soon as possible; requests while one is queued merge into it.
    void tickThrottled();
    bool shouldShowOnboarding() const;
    std::unique_ptr<OnboardingSurface> makeOnboardingWindow();
    void showOnboarding();
    void installEditMenuShortcuts();
    void observeSuggestionForInstantPaint();
    void wireAXPushDetection();

    void applyOCRLangsIfNeeded();
    void quit();

    // The main-loop pass, ghost following and rendering, personal learning (AppMainLoop.cpp).
    void tick();

    // Model warmth and the key commands (AppKeyCommands.cpp).
    // A key command on the main thread; false when there was nothing to act on.
    bool handleKey(const KeyCommandInterceptor::Press& press);

    // Reply commit, rolling refill, the status item, its menu, the icon and the hotkeys (AppStatusItem.cpp).
    void installStatusItem();
    void refreshLivingIcon();
    void installGlobalHotkey();

    // Reactions to the settings, the usage card and the menu's counters, debug traces
    // (AppPreferenceReactions.cpp).
    void observePreferences();

    PredictorViewModel& predictor() { return predictor_; }
    KeyCommandInterceptor* interceptor() { return interceptor_.get(); }
    InstructionsEditorSurface& customInstructions() { return *customInstructions_; }
    OnboardingSurface* onboarding() { return onboarding_.get(); }
    const MenuModel& statusMenu() const { return statusMenu_; }
    bool launched() const { return launched_; }
    int passesRun() const { return passesRun_; }
    // The status icon's state as last set, nothing before the status item is installed.
    std::optional<IconState> iconState() const { return currentIconState_; }
    // The main menu's editing shortcuts: Qt's text widgets have them built in, so nothing is installed.
    bool editMenuInstalled() const { return editMenuInstalled_; }

private:
    explicit MurmurelleAppDelegate(AppParts parts);
    void startHistoryJob();
    void armPollTimer();
    std::weak_ptr<MurmurelleAppDelegate> weak() { return weak_from_this(); }

    // Helpers of the pass, the following and the learning.

    // Helpers of the warmth and the key commands.

    // Helpers of the commit, the refill and the status item.

    // Helpers of the reactions, the usage card and the traces.

    AppParts parts_;
    Executor& main_;
    PreferencesStore& store_;

    // Declaration order follows the object's fields; those without a user yet are kept for the Parts
    // that give them their meaning.
    std::unique_ptr<StatusMenuSurface> statusItem_;
    UsageLedger& ledger_;
    int cadenceLastLen_ = 0;
    std::optional<std::string> cadenceLastBundle_;
    std::optional<MonotonicTime> cadenceLastGrowthAt_;
    std::optional<IconState> currentIconState_;
    bool iconTextFieldFocused_ = false;
    bool iconCapturingNow_ = false;
    std::optional<MonotonicTime> murmureHoldUntil_;
    AXClient& axClient_;
    std::unique_ptr<GhostSurface> overlay_;
    std::unique_ptr<PresenceSurface> presence_;
    std::optional<Rect> lastPresenceFieldRect_;
    int presenceMissTicks_ = 0;
    std::unique_ptr<KeyCommandInterceptor> interceptor_;
    PredictorViewModel predictor_;
    TranslationRuntime& translationRuntime_;
    std::unique_ptr<TranslationCardSurface> translationHUD_;
    struct LiveTargetSelection {
        std::string bundleID;
        TargetSelection selection;
        MonotonicTime at;
    };
    std::optional<LiveTargetSelection> liveTargetSelection_;
    std::unique_ptr<UsageCardSurface> carnet_;
    ScheduledTask pollTimer_;
    std::unique_ptr<OnboardingSurface> onboarding_;
    std::unique_ptr<InstructionsEditorSurface> customInstructions_;
    Subscription hotkeyMonitor_;
    std::map<std::string, AXFontInfo> lastReliableFontByBundle_;
    std::map<std::string, Rect> lastCaretRectByApp_;
    std::map<std::string, MonotonicTime> lastCaretRectTimestampByApp_;
    std::map<std::string, std::string> textAtFocusByBundle_;
    std::optional<std::string> lastFocusedBundleID_;
    std::string rawInputText_;
    std::optional<std::string> rawInputBundleID_;
    std::string lastRecordedRawInput_;
    ScreenContextControl& enricher_;
    bool caretRefinementPending_ = false;
    std::optional<std::string> dismissedForText_;
    std::optional<std::string> lastPredictedPrefix_;
    ScheduledTask predictDebounceTask_;
    TypoDetector typoDetector_;
    std::optional<TypoSuggestion> currentTypo_;
    std::string currentTypoTrailing_;
    std::optional<std::string> typoSettleKey_;
    std::optional<MonotonicTime> typoSettleSince_;
    std::string partialRemainder_;
    std::string partialAcceptedSoFar_;
    std::string partialAcceptedAtPrefix_;
    std::optional<std::string> partialAcceptedAtBundleID_;
    std::string ghostAnchorBase_;
    std::string ghostAnchorFull_;
    std::string ghostAnchorBundle_;
    bool ghostRefillInFlight_ = false;
    ScheduledTask ghostRefillTask_;
    std::string lastTickPrefixForDelete_;
    std::optional<std::string> lastEnrichedBundleID_;
    std::optional<std::string> lastEnrichedWindowTitle_;
    MonotonicTime lastEnrichmentAt_{};
    std::string cachedEnrichmentPrefix_;
    std::optional<std::string> lastEnrichedVisible_;
    ScheduledTask translationIdleUnloadTask_;
    ScheduledTask ghostIdleUnloadTask_;
    ScheduledTask ghostLoadTask_;
    std::string lastGhostActivityPrefix_;
    std::vector<std::string> lastOCRLangsApplied_;

    Subscription suggestionObservation_;
    MenuModel statusMenu_;
    bool launched_ = false;
    bool editMenuInstalled_ = false;
    int passesRun_ = 0;
};

}  // namespace murmurelle
