#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "Murmurelle/Orchestration/AsyncAXClient.h"
#include "Murmurelle/Orchestration/CaretPlacement.h"
#include "Murmurelle/Orchestration/DebugTraces.h"
#include "Murmurelle/Orchestration/FieldFocus.h"
#include "Murmurelle/Orchestration/FieldRead.h"
#include "Murmurelle/Orchestration/GhostFollowing.h"
#include "Murmurelle/Orchestration/KeyCommands.h"
#include "Murmurelle/Orchestration/MenuCommands.h"
#include "Murmurelle/Orchestration/ModelWarmth.h"
#include "Murmurelle/Orchestration/PersonalLearning.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "Murmurelle/Orchestration/PreferenceReactions.h"
#include "Murmurelle/Orchestration/PrefixAtCaret.h"
#include "Murmurelle/Orchestration/PresenceBadge.h"
#include "Murmurelle/Orchestration/ReplyCommit.h"
#include "Murmurelle/Orchestration/ScreenContext.h"
#include "Murmurelle/Orchestration/StatusItem.h"
#include "Murmurelle/Orchestration/TypingCadence.h"
#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "Murmurelle/Stores/AllowlistRule.h"
#include "MurmurelleAX/AXClient.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurelleBase/WeakPtr.h"
#include "MurmurelleCore/LifecycleEndReason.h"
#include "MurmurelleCore/TargetSelection.h"
#include "MurmurelleCore/Tone.h"
#include "MurmurelleOverlay/CarnetData.h"
#include "MurmurellePersonalization/TypingHistoryEntry.h"
#include "MurmurellePlatform/GlobalKeyMonitor.h"
#include "MurmurelleTyping/TypoSuggestion.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    std::function<void()> quit;              // ends the event loop
    GlobalKeyMonitor* keyMonitor = nullptr;  // none: no global hotkeys
    std::function<void()> beep;
};

// The spine of the program: runs the launch sequence and the 50 ms pass over parts that own their
// state, in the order the pass runs them: the field's read, the gates, the focus, the typing speed,
// the caret and its font, the presence badge, the screen context, the text before the caret and the
// model's warmth, then the ghost following; beside them the key commands, the reply commit, the
// learning, the settings' reactions, the menu's commands and the status item. Main thread only.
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

    void quit();
    // The program was started again: its onboarding or its Préférences come to the front, once the
    // launch has run when it has not yet.
    void answerSecondLaunch();
    WeakPtr<MurmurelleAppDelegate> weakPtr() { return weakFactory_.weakPtr(); }

    // The first half of the main-loop pass; the ghost following takes it from there. The pass asks
    // for the focused field and goes on in the reply, one read at a time.
    void tick();
    // The pass the host's change announcement asks for: with a read on its way, the field is read
    // again when that read answers.
    void tickForHostChange();
    // What the ghost following keeps of the field, for tests.
    const std::optional<std::string>& lastPredictedPrefix() const { return ghost_.lastPredictedPrefix(); }
    const std::string& partialRemainder() const { return ghost_.partial().remainder; }
    const std::string& ghostAnchorFull() const { return ghost_.ghostAnchorFull(); }
    const std::string& cachedEnrichmentPrefix() const { return screenContext_.prefix(); }
    const std::optional<TypoSuggestion>& currentTypo() const { return ghost_.currentTypo(); }

    // The status icon from what the pass last saw.
    void refreshLivingIcon();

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
    const FieldRead& fieldRead() const { return fieldRead_; }
    ModelWarmth& warmth() { return warmth_; }
    MenuCommands& menuCommands() { return menuCommands_; }
    StatusItem& statusItem() { return statusItem_; }
    const MenuModel& statusMenu() const { return statusItem_.menu(); }
    bool launched() const { return launched_; }
    int passesRun() const { return passesRun_; }
    // Passes run again on the field as last read, without asking the host.
    int repaintsRun() const { return repaintsRun_; }

private:
    explicit MurmurelleAppDelegate(AppParts parts);
    void armPollTimer();
    void pollTimerFired();
    void observeSuggestionForInstantPaint();
    void suggestionChanged();
    void wireAXPushDetection();
    WeakPtr<MurmurelleAppDelegate> weak() { return weakFactory_.weakPtr(); }

    // Helpers of the pass.
    void fullStandDown();
    void gateStandDown();
    bool passNeedsField();
    void fieldAnswered(std::optional<AXSnapshot> snapshot);
    void passOnField(const AXSnapshot& snapshot);
    void repaint();
    void refreshCaptureState();
    void capturingAnswered(bool capturing);
    // Posts `run` once; requests while it is queued merge into it.
    void postOnce(bool& pending, void (MurmurelleAppDelegate::*run)());

    AppParts parts_;
    PassTraces passTraces_{parts_.environment, parts_.clock};
    StatusItem statusItem_;
    AsyncAXClient hosts_;
    // The parts, in the order the pass runs them; each is declared after the parts it calls.
    FieldRead fieldRead_;
    TypingCadence typingCadence_;
    PresenceBadge presence_;
    PredictorViewModel predictor_;
    PersonalLearning learning_;
    ScreenContext screenContext_;
    GhostFollowing ghost_;
    FieldFocus focus_;
    CaretPlacement caret_;
    PrefixAtCaret prefix_;
    ModelWarmth warmth_;
    ReplyCommit replyCommit_;
    KeyCommands keyCommands_;
    PreferenceReactions preferenceReactions_;
    MenuCommands menuCommands_;
    ScheduledTask pollTimer_;
    bool passPending_ = false;
    bool repaintPending_ = false;
    Subscription suggestionObservation_;
    bool launched_ = false;
    bool secondLaunchWaiting_ = false;  // asked before the launch ran
    int passesRun_ = 0;
    int repaintsRun_ = 0;
    ThreadChecker thread_;
    WeakPtrFactory<MurmurelleAppDelegate> weakFactory_{this};
};

}  // namespace murmurelle
