#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "Murmurelle/Orchestration/DebugTraces.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "Murmurelle/Stores/AllowlistRule.h"
#include "Murmurelle/Stores/CompletionLength.h"
#include "MurmurelleAX/AXClient.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleBase/UniqueFunction.h"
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

// Where a finished rewrite of the reply may be written: the field it was read from, when its caret
// stood at the end; otherwise the result stays on the translation card.
struct CommitField {
    std::optional<HostFieldTarget> target;
    bool caretAtEnd = true;
};

// Whether an accepted text continues the word its context ends with.
bool deriveMidWordContinuation(std::string_view contextBefore, std::string_view accepted);
// Lets the tests of the key commands set what the main-loop pass would (a typo, the ghost anchor).
struct KeyCommandTestAccess;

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
    // Where the program neither suggests nor records: terminals, code editors, password managers.
    static const std::set<std::string>& bundleBlocklist();
    // Password managers, the keychain and banks: never recorded into the history.
    static const std::vector<std::string>& historyBlockedBundlePrefixes();
    static bool isBlockedForHistory(const std::optional<std::string>& bundleID);
    static bool shouldSuppressForCaretContext(std::string_view text, std::int64_t caretIndex);
    static bool isLiveConsumeMatch(std::string_view ghost, std::string_view typedSince);
    static bool shouldRenderSuggestion(std::string_view suggestion, std::string_view predictedForPrefix,
                                       std::string_view currentPrefix);
    void clearGhostAnchor();
    void clearStaleGhostOnDivergence();
    void recordRawInputIfAllowed(const std::string& text, const std::optional<std::string>& bundleID);
    void recordPartialAcceptanceToHistoryIfAllowed();
    void recordAcceptanceToHistoryIfAllowed(const std::string& accepted, const std::string& prePrefix,
                                            const std::optional<std::string>& bundleID);
    // What the pass keeps of the field, for tests and the key commands.
    const std::optional<std::string>& lastPredictedPrefix() const { return lastPredictedPrefix_; }
    const std::string& partialRemainder() const { return partialRemainder_; }
    const std::string& ghostAnchorFull() const { return ghostAnchorFull_; }
    const std::string& cachedEnrichmentPrefix() const { return cachedEnrichmentPrefix_; }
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
    // After each commit: the instruction model goes once it has been left alone long enough.
    void scheduleTranslationIdleUnload();
    static constexpr std::chrono::seconds ghostIdleDelay{60};
    static constexpr std::chrono::seconds translationIdleDelay{180};

    // Reply commit, rolling refill, the status item, its menu, the icon and the hotkeys (AppStatusItem.cpp).
    void installStatusItem();
    void refreshLivingIcon();
    void installGlobalHotkey();
    // The commit key and the cycle-target key as the key commands hand them over; true: the key was
    // used (also when a commit is already running and this one is dropped).
    bool handleCommitKey();
    bool handleCycleTargetKey();
    TargetSelection currentTargetSelection(const std::optional<std::string>& bundleID,
                                           const std::optional<std::string>& windowTitle) const;
    void runTranslationCommit(const std::string& frenchText, std::optional<Rect> fieldRect, TranslationTarget target,
                              const std::optional<std::string>& bundleID, CommitField field = {});
    void runReformulateCommit(const std::string& frenchText, std::optional<Rect> fieldRect, Tone tone,
                              const std::optional<std::string>& bundleID, CommitField field = {});
    void flashTargetSelection(TargetSelection selection, std::optional<Rect> fieldRect,
                              const std::optional<std::string>& bundleID);
    Size hudSavedOffset(const std::optional<std::string>& bundleID) const;
    bool commitInFlight() const { return commitInFlight_; }
    // After each pass that shows what is left of a partly accepted ghost: a few more words asked of the
    // model when it runs low, one refill at a time.
    void maybeSpawnRollingRefill(const std::string& committedText, const std::string& bundleID);
    void cancelRollingRefill();
    static std::int64_t wholeWordCount(std::string_view text);
    // The status menu: its switches' titles follow the settings, rewritten just before it opens. The
    // day's four usage lines stand from this row on.
    static constexpr std::size_t carnetFirstRow = 6;
    void refreshStatusItem();
    void menuNeedsUpdate();
    void applyIconState(IconState state);
    std::optional<IconState> currentIconState() const { return currentIconState_; }
    void toggleEnabled();
    void toggleEnrichment();
    void toggleCapture();
    void disableEnrichmentNow();
    void openCarnet();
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

    // The usage lines of the status menu (AppUsageCard.cpp): rewritten just before the menu opens.
    void refreshCarnet();
    struct CarnetMenuLines {
        std::string repliques;
        std::string frappes;
        std::string temps;
        std::optional<std::string> actes;  // the item is hidden when absent
    };
    CarnetMenuLines carnetMenuLines() const;
    // The usage card's content for now.
    CarnetData currentCarnetData() const;
    // "12 345" with a narrow no-break space between the groups.
    static std::string frenchInt(std::int64_t n);
    // The singular for 0 and 1.
    static std::string plural(std::int64_t n, std::string_view singular, std::string_view plural);
    static std::string formatDuration(double seconds);
    // The lines of the pass in the debug traces (DebugTraces.h).
    const PassTraces& passTraces() const { return passTraces_; }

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
    void hideAndDisarm();
    std::optional<std::string> gateFailure(const AXSnapshot& snapshot) const;
    void noteFrontmostForClipboard(const std::optional<std::string>& bundleID);
    void trackFocus(const std::string& bundleID, const std::string& text);
    std::optional<Rect> caretRectFor(const AXSnapshot& snapshot, const std::string& bundleID);
    std::optional<FontSpec> fontFor(const AXSnapshot& snapshot, const std::string& bundleID);
    void refreshCaptureState();
    void refreshContextIfNeeded(const AXSnapshot& snapshot, const std::string& bundleID, AllowlistMode mode);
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
    void showGhost(const std::string& ghost, const FieldPass& pass);
    void endPartialAcceptance();
    void storeHistoryEntry(TypingHistoryEntry entry);
    bool rollingEnabled() const;

    // Helpers of the warmth and the key commands.
    void loadGhostIfNeeded();
    void scheduleGhostIdleUnload();
    // What a write into the host brought back to the main thread.
    struct HostWrite {
        bool written = false;
        std::optional<std::string> fieldText;  // the field read after the write, when asked for
    };
    // The word-by-word fields as one accept left them, for recording it once its last write landed.
    struct PartialAcceptance {
        std::string soFar;
        std::string atPrefix;
        std::optional<std::string> atBundleID;
        std::uint64_t run = 0;
    };
    // Runs `write` on the background queue and `then` on the main thread, while the object lives.
    void writeToHost(UniqueFunction<HostWrite()> write, UniqueFunction<void(MurmurelleAppDelegate&, HostWrite)> then);
    Executor& hostWrites();
    bool acceptTypo();
    bool acceptNextChunk(const std::string& ghost, bool inProgress);
    bool acceptAll(const std::string& ghost);
    bool dismiss();
    void standGhostDown(LifecycleEndReason reason);
    void clearPartialAcceptance();
    void recordPartialAcceptance(const PartialAcceptance& accepted);
    // Chunks accepted by the word-by-word accept in progress, and which accept that is; an accept
    // one of whose writes failed is never recorded, however it ends (the last chunk, Esc, another
    // application, typing away from the ghost). Each end of an accept starts another run.
    int partialAcceptedChunks_ = 0;
    std::uint64_t partialAcceptRun_ = 0;
    std::optional<std::uint64_t> failedPartialAcceptRun_;
    friend struct KeyCommandTestAccess;

    // Helpers of the commit, the refill and the status item.
    struct Rewrite;
    void commitReply(const AXSnapshot& snapshot);
    void runRewrite(const std::shared_ptr<Rewrite>& rewrite);
    void finishRewrite(const std::shared_ptr<Rewrite>& rewrite, std::optional<TranslationResult> result);
    void keepResultOnCard(const std::shared_ptr<Rewrite>& rewrite, std::string_view why);
    void cycleTarget(const AXSnapshot& snapshot);
    struct RefillCapture;
    void finishRollingRefill(const RefillCapture& captured, const CancelToken& token,
                             std::optional<std::string> answer);
    std::optional<std::string> currentBundleIDForRefillCheck();
    // Shows the usage card with the day's figures.
    void showCurrentCarnet();

    std::unique_ptr<WindowSurface> preferences_;
    std::unique_ptr<WindowSurface> historyViewer_;

    // One commit at a time: a second commit key while a rewrite streams or writes is dropped.
    bool commitInFlight_ = false;

    // Helpers of the reactions, the usage card and the traces.
    PreviousPreferences currentPreferenceValues() const;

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
    std::map<std::string, FontSpec> lastReliableFontByBundle_;
    std::map<std::string, Rect> lastCaretRectByApp_;
    std::map<std::string, MonotonicTime> lastCaretRectTimestampByApp_;
    std::map<std::string, std::string> textAtFocusByBundle_;
    std::optional<std::string> lastFocusedBundleID_;
    std::string rawInputText_;
    std::optional<std::string> rawInputBundleID_;
    std::string lastRecordedRawInput_;
    ScreenContextControl& enricher_;
    std::optional<std::string> clipboardFrontNoted_;  // the last application in front the enricher was told of
    bool caretRefinementPending_ = false;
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
    // The prefix and the text last seen of a streaming ghost that the user types along.
    std::optional<std::pair<std::string, std::string>> followedStream_;
    TypoDetector typoDetector_;
    std::optional<TypoSuggestion> currentTypo_;
    std::string currentTypoTrailing_;
    std::optional<std::string> typoSettleKey_;
    std::optional<MonotonicTime> typoSettleSince_;
    // The application and text before the caret whose shortcode replacement is queued: the passes
    // that still see it before the write lands neither queue it nor report it again.
    std::optional<std::pair<std::string, std::string>> emojiQueuedFor_;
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
    // One arming of the settings observer: dropped at its first notification.
    std::vector<Subscription> preferenceObservations_;
    // Where in `statusMenu_` the four usage lines stand, once the status item made them.
    std::optional<std::size_t> carnetRepliquesItem_;
    std::optional<std::size_t> carnetFrappesItem_;
    std::optional<std::size_t> carnetTempsItem_;
    std::optional<std::size_t> carnetActesItem_;
    PassTraces passTraces_{parts_.environment, parts_.clock};
    MenuModel statusMenu_;
    bool launched_ = false;
    bool editMenuInstalled_ = false;
    int passesRun_ = 0;
};

}  // namespace murmurelle
