#pragma once

#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "Murmurelle/Orchestration/AsyncAXClient.h"
#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/WeakPtr.h"
#include "MurmurelleCore/TargetSelection.h"
#include "MurmurelleCore/Tone.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace murmurelle {

class LanguageRecognizer;
class PreferencesStore;
class UsageLedger;

// Where a finished rewrite of the reply may be written: the field it was read from, when its caret
// stood at the end; otherwise the result stays on the translation card.
struct CommitField {
    std::optional<HostFieldTarget> target;
    bool caretAtEnd = true;
    // The caret on screen: the card keeps off its line.
    std::optional<Rect> caretRect;
};

// The reply commit: the commit key rewrites the reply the user typed (a translation, or a proofreading
// in the application's tone) on the translation card, then into the field; the cycle key moves the
// conversation to its next target. Also the instruction model's idle unload after each commit. Main
// thread only.
class ReplyCommit {
public:
    // What the commit asks of the rest of the application object.
    struct Hooks {
        // The ghost and its keys go while the reply is rewritten.
        std::function<void()> standGhostDown;
        // The field's text after the rewrite was written: no ghost is offered for it.
        std::function<void(std::string)> dismissText;
        // The recognised text of the window in front, which tells the correspondent's language.
        std::function<std::optional<std::string>()> visibleText;
        // The caret the ghost or the correction was last drawn at, for a host that gives none.
        std::function<std::optional<Rect>()> drawnCaret;
    };
    static constexpr std::chrono::seconds translationIdleDelay{180};

    ReplyCommit(Executor& main, const Clock& clock, PreferencesStore& store, UsageLedger& ledger,
                TranslationRuntime& runtime, AsyncAXClient& hosts, const LanguageRecognizer& recognizer,
                SurfaceFactory& surfaces, Hooks hooks);
    ReplyCommit(const ReplyCommit&) = delete;
    ReplyCommit& operator=(const ReplyCommit&) = delete;

    // At launch: where the user drags the card is kept per application.
    void install();

    // The commit key and the cycle-target key as the key commands hand them over; true: the key was
    // used (also when a commit is already running and this one is dropped).
    bool handleCommitKey();
    bool handleCycleTargetKey();
    bool commitInFlight() const { return commitInFlight_; }
    // A rewrite's card is on screen where the user left it: the ghost stays down until it goes. A card
    // that only shows the target just cycled leaves it, as the user may cycle again.
    bool commitCardShown() const { return cardShowsCommit_ && card_->isVisible() && !card_->isPinnedByUser(); }

    TargetSelection currentTargetSelection(const std::optional<std::string>& bundleID,
                                           const std::optional<std::string>& windowTitle) const;
    // The reply rewritten as `rewriteAs` says: translated into a target, or reformulated in a tone.
    void runCommit(const std::string& frenchText, std::optional<Rect> fieldRect,
                   std::variant<TranslationTarget, Tone> rewriteAs, const std::optional<std::string>& bundleID,
                   CommitField field = {});
    void flashTargetSelection(TargetSelection selection, std::optional<Rect> fieldRect,
                              const std::optional<std::string>& bundleID, std::optional<Rect> caretRect = {});
    Size hudSavedOffset(const std::optional<std::string>& bundleID) const;
    // After each commit: the instruction model goes once it has been left alone long enough.
    void scheduleTranslationIdleUnload();

private:
    struct Rewrite;
    void commitReply(const AXSnapshot& snapshot);
    void runRewrite(const std::shared_ptr<Rewrite>& rewrite);
    void gatherPiece(const std::shared_ptr<Rewrite>& rewrite, const std::string& piece);
    void finishRewrite(const std::shared_ptr<Rewrite>& rewrite, std::optional<TranslationResult> result);
    void finishCommit(const std::shared_ptr<Rewrite>& rewrite, std::string fieldText);
    void keepResultOnCard(const std::shared_ptr<Rewrite>& rewrite, std::string_view why);
    void keepCardOffset(const std::optional<std::string>& bundleID, Size offset);
    void unloadIdleTranslation();
    void cycleTarget(const AXSnapshot& snapshot);
    std::optional<Rect> caretOnScreen(const AXSnapshot& snapshot) const;

    Executor& main_;
    const Clock& clock_;
    PreferencesStore& store_;
    UsageLedger& ledger_;
    TranslationRuntime& runtime_;
    AsyncAXClient& hosts_;
    const LanguageRecognizer& recognizer_;
    Hooks hooks_;
    std::unique_ptr<TranslationCardSurface> card_;
    // One commit at a time: a second commit key while a rewrite streams or writes is dropped.
    bool commitInFlight_ = false;
    // The card last shown was a rewrite's, not a cycled target's.
    bool cardShowsCommit_ = false;
    struct LiveTargetSelection {
        std::string bundleID;
        TargetSelection selection;
        MonotonicTime at;
    };
    std::optional<LiveTargetSelection> liveTargetSelection_;
    ScheduledTask translationIdleUnloadTask_;
    ThreadChecker thread_;
    WeakPtrFactory<ReplyCommit> weakFactory_{this};
};

}  // namespace murmurelle
