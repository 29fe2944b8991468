#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Orchestration/AsyncAXClient.h"
#include "Murmurelle/Orchestration/GraphemeTally.h"
#include "Murmurelle/Orchestration/PartialAcceptance.h"
#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "Murmurelle/Orchestration/DebugTraces.h"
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
    // Where writes into the host's field go, so the main thread never waits for them.
    Executor& background;
    // Where the field is read, beside the writes: a commit typing a long reply never holds a read.
    Executor& hostReads;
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
    GlobalKeyMonitor* keyMonitor = nullptr;  // none: no global hotkeys
    std::function<void()> beep;
};


// Lets the tests of the key commands set what the main-loop pass would (a typo, the ghost anchor).
struct KeyCommandTestAccess;

// The spine of the program: runs the launch sequence and the 50 ms pass over parts that own their
// state (the screen context, the reply commit, the learning, the status item), and follows the ghost
// and its keys itself. Main thread only, except the key handler, which only posts.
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
    // Runs the pass again on the field as the last pass read it, without asking the host: for a
    // suggestion or a caret that became known since. Requests while one is queued merge into it.
    void repaintThrottled();
    bool shouldShowOnboarding() const;
    std::unique_ptr<OnboardingSurface> makeOnboardingWindow();
    void showOnboarding();
    void installEditMenuShortcuts();
    void observeSuggestionForInstantPaint();
    void wireAXPushDetection();

    void quit();

    // The main-loop pass, ghost following and rendering (AppMainLoop.cpp). The pass asks for the
    // focused field and goes on in the reply; one read is on its way at a time.
    void tick();
    // Where the program neither suggests nor records: terminals, code editors, password managers.
    static const std::set<std::string>& bundleBlocklist();
    static bool shouldSuppressForCaretContext(std::string_view text, std::int64_t caretIndex);
    static bool isLiveConsumeMatch(std::string_view ghost, std::string_view typedSince);
    static bool shouldRenderSuggestion(std::string_view suggestion, std::string_view predictedForPrefix,
                                       std::string_view currentPrefix);
    void clearGhostAnchor();
    void clearStaleGhostOnDivergence();
    void recordPartialAcceptanceToHistoryIfAllowed();
    // What the pass keeps of the field, for tests and the key commands.
    const std::optional<std::string>& lastPredictedPrefix() const { return lastPredictedPrefix_; }
    const std::string& partialRemainder() const { return partial_.remainder; }
    const std::string& ghostAnchorFull() const { return ghostAnchorFull_; }
    const std::string& cachedEnrichmentPrefix() const { return screenContext_.prefix(); }
    const std::optional<TypoSuggestion>& currentTypo() const { return currentTypo_; }

    // Model warmth and the key commands (AppKeyCommands.cpp).
    // A key command on the main thread; false when there was nothing to act on.
    bool handleKey(const KeyCommandInterceptor::Press& press);
    // Inserts the whole ghost into `target`, the field the key was pressed in; always true.
    bool performFullAccept(const std::string& suggestion, const std::optional<HostFieldTarget>& target,
                           const std::optional<std::string>& bundleID);
    // Keeps the ghost anchor over text the user just accepted from it.
    void extendGhostAnchorOnAccept(const std::string& committedFullText, const std::optional<std::string>& bundleID);
    // Each pass that reaches the warmth step, with the text before the caret: a changed text loads the
    // suggestion model when needed and pushes its idle unload back (AppModelWarmth.cpp).
    void manageGhostWarmth(const std::string& prefix);
    static constexpr std::chrono::seconds ghostIdleDelay{60};

    // The rolling refill, and the commands of the status menu (AppStatusMenu.cpp).
    // After each pass that shows what is left of a partly accepted ghost: a few more words asked of the
    // model when it runs low, one refill at a time.
    void maybeSpawnRollingRefill(const std::string& committedText, const std::string& bundleID);
    void cancelRollingRefill();
    static std::int64_t wholeWordCount(std::string_view text);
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
    KeyCommandInterceptor* interceptor() { return interceptor_.get(); }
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
    std::weak_ptr<MurmurelleAppDelegate> weak() { return weak_from_this(); }

    // Helpers of the pass, the following and the learning.
    friend struct AppTestAccess;  // the tests' window on the per-field state
    // What the first half of the pass hands to the second.
    struct FieldPass {
        const AXSnapshot& snapshot;
        std::string bundleID;
        std::string text;
        std::int64_t caretIndex;       // UTF-16 units, clamped to the text's characters
        std::int64_t caretCharacters;  // the same caret in characters
        std::string prefix;
        std::optional<Rect> caretRect;
        std::optional<FontSpec> font;
        AllowlistMode mode;
    };
    void fullStandDown();
    void gateStandDown();
    void untouchedStandDown();
    // The one place that hides the ghost and disarms its keys.
    void hideAndDisarm();
    void showAndArm(const std::string& ghost, const FieldPass& pass);
    bool passNeedsField();
    void passOnField(const AXSnapshot& snapshot);
    void repaint();
    // Posts `run` once; requests while it is queued merge into it.
    void postOnce(bool& pending, void (MurmurelleAppDelegate::*run)());
    // Whether a word follows the caret on its line, from the text after the caret.
    static bool wordFollowsCaret(std::string_view after);
    std::optional<std::string> gateFailure(const AXSnapshot& snapshot) const;
    void trackFocus(const std::string& bundleID, const std::string& text);
    std::optional<Rect> caretRectFor(const AXSnapshot& snapshot, const std::string& bundleID);
    std::optional<FontSpec> fontFor(const AXSnapshot& snapshot, const std::string& bundleID);
    void refreshCaptureState();
    void observeTypingCadence(const std::string& text, const std::string& bundleID);
    void presenceShow(const Rect& rect);
    void presenceHoldOrHide();
    void presenceHideNow();
    void followGhost(const FieldPass& pass);
    bool followAnchor(const FieldPass& pass);
    bool suppressBackspace(const FieldPass& pass);
    void followModelGhost(const FieldPass& pass);
    // With MURMURELLE_GHOST_STREAM: the generation of the ghost typed along goes on while it streams.
    bool ghostStillStreaming();
    void cancelUnlessStreaming();
    void followStreamingGhost();
    bool followPartialAcceptance(const FieldPass& pass);
    bool expandEmoji(const FieldPass& pass);
    std::optional<TypoSuggestion> typoCandidate(const FieldPass& pass) const;
    bool offerTypo(const FieldPass& pass);
    void schedulePrediction(const FieldPass& pass);
    void render(const FieldPass& pass);
    void renderTypoSuggestion(const TypoSuggestion& typo, const std::string& prefix, const Rect& caretRect,
                              const std::string& text, std::int64_t caretIndex, const std::optional<FontSpec>& font);
    bool rollingEnabled() const;

    // Helpers of the warmth and the key commands.
    void loadGhostIfNeeded();
    void scheduleGhostIdleUnload();
    // What a write into the host brought back to the main thread.
    struct HostWrite {
        bool written = false;
        std::optional<std::string> fieldText;  // the field read after the write, when asked for
    };
    // Runs `write` on the background queue and `then` on the main thread, while the object lives.
    void writeToHost(UniqueFunction<HostWrite()> write, UniqueFunction<void(MurmurelleAppDelegate&, HostWrite)> then);
    std::string shownGhost() const;
    bool acceptKey(const KeyCommandInterceptor::Press& press, const AXSnapshot& snapshot);
    void replayKey(const KeyCommandInterceptor::Press& press);
    void bindKeys();
    bool acceptTypo(const AXSnapshot& snapshot);
    bool acceptNextChunk(const std::string& ghost, bool inProgress, const AXSnapshot& snapshot);
    bool acceptAll(const std::string& ghost, const AXSnapshot& snapshot);
    bool dismiss();
    void standGhostDown(LifecycleEndReason reason);
    // Records a finished word-by-word accept, unless one of its writes was refused.
    void recordPartialAcceptance(const PartialAcceptance& accepted);
    friend struct KeyCommandTestAccess;

    // Helpers of the refill.
    struct RefillCapture;
    void finishRollingRefill(const RefillCapture& captured, const CancelToken& token,
                             std::optional<std::string> answer);
    void extendRemainder(const RefillCapture& captured, std::string more);

    std::unique_ptr<WindowSurface> preferences_;
    std::unique_ptr<WindowSurface> historyViewer_;

    // Helpers of the reactions, the usage card and the traces.
    PreviousPreferences currentPreferenceValues() const;

    AppParts parts_;
    StatusItem statusItem_;

    // Declaration order follows the object's fields; those without a user yet are kept for the Parts
    // that give them their meaning.
    int cadenceLastLen_ = 0;
    std::optional<std::string> cadenceLastBundle_;
    std::optional<MonotonicTime> cadenceLastGrowthAt_;
    AsyncAXClient hosts_;
    // The field as the last pass read it, which a repaint draws from.
    AXSnapshot lastSnapshot_;
    bool snapshotInFlight_ = false;
    // The character counts the pass keeps from one pass to the next.
    GraphemeTally textCount_;
    GraphemeTally prefixCount_;
    std::unique_ptr<GhostSurface> overlay_;
    std::unique_ptr<PresenceSurface> presence_;
    std::optional<Rect> lastPresenceFieldRect_;
    int presenceMissTicks_ = 0;
    std::unique_ptr<KeyCommandInterceptor> interceptor_;
    PredictorViewModel predictor_;
    PersonalLearning learning_;
    ScreenContext screenContext_;
    ReplyCommit replyCommit_;
    ScheduledTask pollTimer_;
    std::unique_ptr<OnboardingSurface> onboarding_;
    std::unique_ptr<InstructionsEditorSurface> customInstructions_;
    std::map<std::string, FontSpec> lastReliableFontByBundle_;
    std::map<std::string, Rect> lastCaretRectByApp_;
    std::map<std::string, MonotonicTime> lastCaretRectTimestampByApp_;
    std::map<std::string, std::string> textAtFocusByBundle_;
    std::optional<std::string> lastFocusedBundleID_;
    bool passPending_ = false;
    bool repaintPending_ = false;
    std::optional<std::string> dismissedForText_;
    std::optional<std::string> lastPredictedPrefix_;
    ScheduledTask predictDebounceTask_;
    // The field and text that the debounced prediction waits to predict.
    struct PendingPrediction {
        std::optional<ProcessId> pid;
        std::optional<AXElement> element;
        std::string prefix;
        bool operator==(const PendingPrediction&) const = default;
    };
    std::optional<PendingPrediction> pendingPrediction_;
    TypoDetector typoDetector_;
    std::optional<TypoSuggestion> currentTypo_;
    std::string currentTypoTrailing_;
    std::optional<std::string> typoSettleKey_;
    std::optional<MonotonicTime> typoSettleSince_;
    // The application and text before the caret whose shortcode replacement is queued: the passes
    // that still see it before the write lands neither queue it nor report it again.
    std::optional<std::pair<std::string, std::string>> emojiQueuedFor_;
    PartialAcceptance partial_;
    std::string ghostAnchorBase_;
    std::string ghostAnchorFull_;
    std::string ghostAnchorBundle_;
    bool ghostRefillInFlight_ = false;
    ScheduledTask ghostRefillTask_;
    std::string lastTickPrefixForDelete_;
    std::size_t lastTickPrefixCountForDelete_ = 0;
    ScheduledTask ghostIdleUnloadTask_;
    ScheduledTask ghostLoadTask_;
    std::string lastGhostActivityPrefix_;

    Subscription suggestionObservation_;
    // One arming of the settings observer: dropped at its first notification.
    std::vector<Subscription> preferenceObservations_;
    PassTraces passTraces_{parts_.environment, parts_.clock};
    bool launched_ = false;
    bool editMenuInstalled_ = false;
    int passesRun_ = 0;
    int repaintsRun_ = 0;
    WeakPtrFactory<MurmurelleAppDelegate> weakFactory_{this};
};

}  // namespace murmurelle
