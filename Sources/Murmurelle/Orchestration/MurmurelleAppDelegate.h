#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Orchestration/AsyncAXClient.h"
#include "Murmurelle/Orchestration/CaretTally.h"
#include "Murmurelle/Orchestration/GraphemeTally.h"
#include "Murmurelle/Orchestration/PartialAcceptance.h"
#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "Murmurelle/Orchestration/DebugTraces.h"
#include "Murmurelle/Orchestration/FieldPass.h"
#include "Murmurelle/Orchestration/GhostFollowing.h"
#include "Murmurelle/Orchestration/KeyCommands.h"
#include "Murmurelle/Orchestration/PersonalLearning.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "Murmurelle/Orchestration/ReplyCommit.h"
#include "Murmurelle/Orchestration/ScreenContext.h"
#include "Murmurelle/Orchestration/StatusItem.h"
#include "Murmurelle/Stores/AllowlistRule.h"
#include "Murmurelle/Stores/CompletionLength.h"
#include "MurmurelleAX/AXClient.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleBase/WeakPtr.h"
#include "MurmurelleCore/LifecycleEndReason.h"
#include "MurmurelleCore/TargetSelection.h"
#include "MurmurellePersonalization/TypingHistoryEntry.h"
#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "MurmurelleCore/Tone.h"
#include "MurmurellePlatform/GlobalKeyMonitor.h"
#include "MurmurelleOverlay/CarnetData.h"
#include "MurmurelleTyping/TypoSuggestion.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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
    KeyCommands::MakeInterceptor makeInterceptor;
    std::function<void()> quit;  // ends the event loop
    GlobalKeyMonitor* keyMonitor = nullptr;  // none: no global hotkeys
    std::function<void()> beep;
};


// The spine of the program: runs the launch sequence and the 50 ms pass over parts that own their
// state, in the order the pass runs them: the screen context, the ghost following, the key commands,
// the reply commit, the learning, the status item. What it keeps itself is the first half of the
// pass: the gates, the focus, the caret and its font, the typing speed and the presence badge. Main
// thread only.
class MurmurelleAppDelegate final {
public:
    static constexpr std::chrono::milliseconds passInterval{50};

    // Reads the settings and stores; loads no model and shows nothing.
    static std::unique_ptr<MurmurelleAppDelegate> make(AppParts parts);
    ~MurmurelleAppDelegate();
    MurmurelleAppDelegate(const MurmurelleAppDelegate&) = delete;
    MurmurelleAppDelegate& operator=(const MurmurelleAppDelegate&) = delete;

    // The launch sequence, once the event loop runs.
    void applicationDidFinishLaunching();

    // Asks for one extra pass as soon as possible; requests while one is queued merge into it.
    void tickThrottled();
    // Runs the pass again on the field as the last pass read it, without asking the host: for a
    // suggestion or a caret that became known since. Requests while one is queued merge into it.
    void repaintThrottled();
    // With whether this process may use the accessibility service, as the launch's check answered.
    bool shouldShowOnboarding(bool trusted) const;
    std::unique_ptr<OnboardingSurface> makeOnboardingWindow();
    void showOnboarding();
    void installEditMenuShortcuts();
    void observeSuggestionForInstantPaint();
    void wireAXPushDetection();

    void quit();
    WeakPtr<MurmurelleAppDelegate> weakPtr() { return weakFactory_.weakPtr(); }

    // The first half of the main-loop pass (AppMainLoop.cpp); the ghost following takes it from
    // there. The pass asks for the focused field and goes on in the reply, one read at a time.
    void tick();
    // The pass the host's change announcement asks for: with a read on its way, the field is read
    // again when that read answers.
    void tickForHostChange();
    static bool shouldSuppressForCaretContext(std::string_view text, std::int64_t caretIndex);
    // What the ghost following keeps of the field, for tests.
    const std::optional<std::string>& lastPredictedPrefix() const { return ghost_.lastPredictedPrefix(); }
    const std::string& partialRemainder() const { return ghost_.partial().remainder; }
    const std::string& ghostAnchorFull() const { return ghost_.ghostAnchorFull(); }
    const std::string& cachedEnrichmentPrefix() const { return screenContext_.prefix(); }
    const std::optional<TypoSuggestion>& currentTypo() const { return ghost_.currentTypo(); }

    // Each pass that reaches the warmth step, with the text before the caret: a changed text loads the
    // suggestion model when needed and pushes its idle unload back (AppModelWarmth.cpp).
    void manageGhostWarmth(const std::string& prefix);
    static constexpr std::chrono::seconds ghostIdleDelay{60};

    // The commands of the status menu (AppStatusMenu.cpp).
    // The status icon from what the pass last saw.
    void refreshLivingIcon();
    void toggleCapture();
    void disableEnrichmentNow();
    void openCustomInstructions();
    void openPreferences();
    void openOnboarding();
    void openHistoryViewer();
    void clearPersonalization();

    // Reactions to the settings, the usage card and the menu's counters, debug traces
    // (AppPreferenceReactions.cpp).
    void observePreferences();
    // The settings as they stood when the observer was last armed.
    struct PreviousPreferences {
        std::string ggufModelID;
        bool captureEnabled = false;
        std::vector<std::string> ocrLangs;
        bool enrichment = false;
        bool enabled = false;
        CompletionLength completion = CompletionLength::medium;
    };
    void handlePreferenceChange(const PreviousPreferences& previous);
    // Also called by the menu's capture switch and the preferences window.
    void applyCaptureToggle(bool on, bool requestPermissionIfNeeded);

    // The usage card's content for now.
    CarnetData currentCarnetData() const { return statusItem_.currentCarnetData(); }
    // The lines of the pass in the debug traces (DebugTraces.h).
    const PassTraces& passTraces() const { return passTraces_; }

    PredictorViewModel& predictor() { return predictor_; }
    PersonalLearning& learning() { return learning_; }
    ScreenContext& screenContext() { return screenContext_; }
    ReplyCommit& replyCommit() { return replyCommit_; }
    GhostFollowing& ghost() { return ghost_; }
    KeyCommands& keyCommands() { return keyCommands_; }
    KeyInterceptor* interceptor() { return keyCommands_.interceptor(); }
    AsyncAXClient& hosts() { return hosts_; }
    InstructionsEditorSurface& customInstructions() { return *customInstructions_; }
    OnboardingSurface* onboarding() { return onboarding_.get(); }
    StatusItem& statusItem() { return statusItem_; }
    const MenuModel& statusMenu() const { return statusItem_.menu(); }
    bool launched() const { return launched_; }
    int passesRun() const { return passesRun_; }
    // Passes run again on the field as last read, without asking the host.
    int repaintsRun() const { return repaintsRun_; }
    // The main menu's editing shortcuts: Qt's text widgets have them built in, so nothing is installed.
    bool editMenuInstalled() const { return editMenuInstalled_; }

private:
    explicit MurmurelleAppDelegate(AppParts parts);
    void installStatusItem();
    void armPollTimer();
    WeakPtr<MurmurelleAppDelegate> weak() { return weakFactory_.weakPtr(); }

    // Helpers of the pass.
    friend struct AppTestAccess;  // the tests' window on the per-field state
    friend struct KeyCommandTestAccess;
    void fullStandDown();
    void gateStandDown();
    bool passNeedsField();
    void passOnField(const AXSnapshot& snapshot);
    void repaint();
    // Posts `run` once; requests while it is queued merge into it.
    void postOnce(bool& pending, void (MurmurelleAppDelegate::*run)());
    // Whether a word follows the caret on its line, from the text after the caret.
    static bool wordFollowsCaret(std::string_view after);
    std::optional<std::string> gateFailure(const AXSnapshot& snapshot) const;
    void trackFocus(const std::string& bundleID, const AXSnapshot& snapshot);
    std::optional<Rect> caretRectFor(const AXSnapshot& snapshot, const std::string& bundleID);
    std::optional<FontSpec> fontFor(const AXSnapshot& snapshot, const std::string& bundleID);
    void refreshCaptureState();
    void observeTypingCadence(const AXSnapshot& snapshot, const std::string& bundleID);
    void presenceShow(const Rect& rect);
    void presenceHoldOrHide();
    void presenceHideNow();
    // Helpers of the warmth.
    void loadGhostIfNeeded();
    void scheduleGhostIdleUnload();

    std::unique_ptr<WindowSurface> preferences_;
    std::unique_ptr<WindowSurface> historyViewer_;

    // Helpers of the reactions, the usage card and the traces.
    PreviousPreferences currentPreferenceValues() const;

    AppParts parts_;
    PassTraces passTraces_{parts_.environment, parts_.clock};
    StatusItem statusItem_;

    int cadenceLastLen_ = 0;
    std::optional<std::string> cadenceLastBundle_;
    std::optional<MonotonicTime> cadenceLastGrowthAt_;
    AsyncAXClient hosts_;
    // The field as the last pass read it, which a repaint draws from, and how many writes had been
    // asked for when it was read: one of ours asked since makes it a field that is no longer there.
    AXSnapshot lastSnapshot_;
    std::uint64_t lastSnapshotWrites_ = 0;
    bool snapshotInFlight_ = false;
    // The host announced a change while a read was on its way, which may have left before it.
    bool rereadWhenAnswered_ = false;
    // The character counts the pass keeps from one pass to the next.
    GraphemeTally textCount_;
    GraphemeTally prefixCount_;
    CaretTally caretTally_;
    // What the pass last worked out from the text, with the text's revision: a pass over a field that
    // did not change reuses it instead of going over the whole document again.
    struct {
        std::optional<std::uint64_t> revision;
        std::size_t characters = 0;
    } textCharacters_;
    struct {
        std::optional<std::uint64_t> revision;
        std::int64_t caretIndex = 0;
        CaretTally::Prefix caret;
        std::string text;
        std::int64_t characters = 0;
        std::uint64_t changes = 0;  // each time `text` is worked out again
    } prefix_;
    // The text before the caret when the idle unload stood the ghost down, and the field's revision
    // and caret it was last seen at: nothing is shown again until that text changes.
    struct IdleHold {
        std::string prefix;
        std::optional<std::uint64_t> revision;
        std::int64_t caretIndex = 0;
    };
    std::optional<IdleHold> idleHold_;
    std::unique_ptr<PresenceSurface> presence_;
    std::optional<Rect> lastPresenceFieldRect_;
    int presenceMissTicks_ = 0;
    // The parts, in the order the pass runs them; each is declared after the parts it calls.
    PredictorViewModel predictor_;
    PersonalLearning learning_;
    ScreenContext screenContext_;
    GhostFollowing ghost_;
    ReplyCommit replyCommit_;
    KeyCommands keyCommands_;
    ScheduledTask pollTimer_;
    std::unique_ptr<OnboardingSurface> onboarding_;
    std::unique_ptr<InstructionsEditorSurface> customInstructions_;
    std::map<std::string, FontSpec> lastReliableFontByBundle_;
    std::map<std::string, Rect> lastCaretRectByApp_;
    std::map<std::string, MonotonicTime> lastCaretRectTimestampByApp_;
    bool caretOffScreenLogged_ = false;  // until a caret on a screen is read again
    std::map<std::string, std::string> textAtFocusByBundle_;
    std::optional<std::string> lastFocusedBundleID_;
    bool passPending_ = false;
    bool repaintPending_ = false;
    ScheduledTask ghostIdleUnloadTask_;
    ScheduledTask ghostLoadTask_;
    std::string lastGhostActivityPrefix_;

    Subscription suggestionObservation_;
    // One arming of the settings observer: dropped at its first notification.
    std::vector<Subscription> preferenceObservations_;
    bool launched_ = false;
    bool editMenuInstalled_ = false;
    int passesRun_ = 0;
    int repaintsRun_ = 0;
    ThreadChecker thread_;
    WeakPtrFactory<MurmurelleAppDelegate> weakFactory_{this};
};

}  // namespace murmurelle
