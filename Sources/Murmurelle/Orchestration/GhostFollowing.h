#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "Murmurelle/Orchestration/AsyncAXClient.h"
#include "Murmurelle/Orchestration/FieldPass.h"
#include "Murmurelle/Orchestration/GhostAnchor.h"
#include "Murmurelle/Orchestration/GhostOnScreen.h"
#include "Murmurelle/Orchestration/GhostPrediction.h"
#include "Murmurelle/Orchestration/GhostRollingRefill.h"
#include "Murmurelle/Orchestration/GhostTypingAids.h"
#include "Murmurelle/Orchestration/PartialAcceptance.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/WeakPtr.h"
#include "MurmurelleCore/LifecycleEndReason.h"
#include "MurmurelleTyping/TypoDetector.h"
#include "MurmurelleTyping/TypoSuggestion.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace murmurelle {

class PassTraces;
class PersonalLearning;
class PredictorViewModel;
class PreferencesStore;
class ScreenContext;

// The ghost at the caret and how it follows the typing: a shown ghost typed along or accepted word
// by word (`PartialAcceptance`), over parts that own their state: the anchor that keeps a ghost over
// text accepted from it (`GhostAnchor`), the typing aids (`GhostTypingAids`), the debounced
// prediction (`GhostPrediction`), the drawing and its keys (`GhostOnScreen`), and the rolling refill
// of what is left of a partly accepted ghost (`GhostRollingRefill`). The one place that hides the
// ghost and disarms its keys. Main thread only.
class GhostFollowing {
public:
    GhostFollowing(Executor& main, const Clock& clock, const Environment& environment, PreferencesStore& store,
                   SurfaceFactory& surfaces, AsyncAXClient& hosts, PredictorViewModel& predictor,
                   ScreenContext& screenContext, PersonalLearning& learning, SpellChecker& spellChecker,
                   const PassTraces& traces, std::function<void()> repaint);
    GhostFollowing(const GhostFollowing&) = delete;
    GhostFollowing& operator=(const GhostFollowing&) = delete;

    // At launch: the ghost's window, and the keys that are armed while it shows (none: not armed).
    void install(KeyInterceptor* keys);

    // The second half of the pass, on a field the gates let through.
    void follow(const FieldPass& pass);

    // The one place the ghost goes: its keys go with it.
    void hideAndDisarm();
    // The ghost's prediction ends too, for `reason`.
    void standDown(LifecycleEndReason reason);
    // The field holds the text it had at focus: no ghost, no prediction, no correction for it.
    void standDownUntouched();
    // The ghost stands down for a prediction that no longer matches what was typed.
    void clearStaleGhostOnDivergence();
    // The suggestion model is loaded: a text predicted while it loaded, which only the instant route
    // answered, is predicted again.
    void modelLoaded();
    // Another application took the focus: an accept in progress is recorded and ends, the anchor goes.
    void fieldLeft();
    // Whether the user dismissed the ghost for exactly this text; any other text forgets the dismissal.
    bool dismissedFor(const std::string& text);
    // No ghost is offered for this text until it changes (it was just written or dismissed).
    void dismissText(std::string text) { dismissedForText_ = std::move(text); }
    const std::optional<std::string>& dismissedText() const { return dismissedForText_; }
    bool visible() const { return onScreen_.visible(); }
    // The caret the ghost or a correction was last drawn at, shown still or not.
    const std::optional<Rect>& drawnCaret() const { return onScreen_.drawnCaret(); }
    GhostSurface* surface() { return onScreen_.surface(); }

    // What the key commands act on.
    // The field of the last pass followed, which the ghost or correction on screen belongs to.
    struct Field {
        ProcessId pid = 0;
        AXElement element;
        bool operator==(const Field&) const = default;
    };
    const std::optional<Field>& followedField() const { return followedField_; }
    // What the ghost shows now, as Tab would write it.
    std::string shownGhost() const;
    PartialAcceptance& partial() { return partial_; }
    const PartialAcceptance& partial() const { return partial_; }
    const std::optional<TypoSuggestion>& currentTypo() const { return aids_.currentTypo(); }
    const std::string& currentTypoTrailing() const { return aids_.currentTypoTrailing(); }
    void clearTypo() { aids_.clearTypo(); }
    // Esc over a correction: that word is not corrected again.
    void ignoreTypo() { aids_.ignoreTypo(); }
    // What was accepted is in the field: the prediction for what comes after it is already on screen.
    void notePredictedFor(std::string prefix) { prediction_.notePredictedFor(std::move(prefix)); }
    // A middle chunk was accepted: the rest of the ghost moves past it at once, its keys still armed,
    // while the write is on its way.
    void showRemainderAfter(const std::string& chunk);
    // Keeps the anchor over text the user just accepted from it.
    void extendAnchorOnAccept(const std::string& committedFullText, const std::optional<std::string>& bundleID);
    // Records a finished word-by-word accept, unless one of its writes was refused.
    void recordPartialAcceptance(const PartialAcceptance& accepted);
    void recordPartialAcceptanceToHistoryIfAllowed() { recordPartialAcceptance(partial_); }
    // Esc, once the field it was pressed in was read: the ghost, its completions and its anchor go.
    void dismiss(std::string fieldText);

    // The rolling refill (GhostRollingRefill.h).
    void maybeSpawnRollingRefill(const std::string& committedText, const std::string& bundleID) {
        refill_.maybeSpawn(committedText, bundleID);
    }
    void cancelRollingRefill() { refill_.cancel(); }
    bool rollingRefillInFlight() const { return refill_.inFlight(); }
    static std::int64_t wholeWordCount(std::string_view text) { return GhostRollingRefill::wholeWordCount(text); }

    static bool isLiveConsumeMatch(std::string_view ghost, std::string_view typedSince);
    static bool shouldRenderSuggestion(std::string_view suggestion, std::string_view predictedForPrefix,
                                       std::string_view currentPrefix);

    // What the pass keeps of the field, for tests.
    const std::optional<std::string>& lastPredictedPrefix() const { return prediction_.lastPrefix(); }
    const std::string& ghostAnchorFull() const { return anchor_.full(); }

private:
    void showAndArm(const std::string& ghost, const FieldPass& pass) { onScreen_.showAndArm(ghost, pass); }
    bool rollingEnabled() const;
    bool followAnchor(const FieldPass& pass);
    bool suppressBackspace(const FieldPass& pass);
    void followModelGhost(const FieldPass& pass);
    // With MURMURELLE_GHOST_STREAM: the generation of the ghost typed along goes on while it streams.
    bool ghostStillStreaming();
    void cancelUnlessStreaming();
    void followStreamingGhost();
    bool followPartialAcceptance(const FieldPass& pass);
    void render(const FieldPass& pass);

    const Environment& environment_;
    SurfaceFactory& surfaces_;
    AsyncAXClient& hosts_;
    PredictorViewModel& predictor_;
    PersonalLearning& learning_;
    const PassTraces& traces_;
    std::function<void()> repaint_;

    // The parts, each declared after the parts it calls.
    GhostOnScreen onScreen_;
    GhostPrediction prediction_;
    PartialAcceptance partial_;
    GhostAnchor anchor_;
    GhostTypingAids aids_;
    GhostRollingRefill refill_;
    std::optional<std::string> dismissedForText_;
    std::optional<Field> followedField_;
    // The text before the caret at the last pass, to tell a deletion from it.
    struct LastPrefix {
        std::string text;
        std::size_t count = 0;
        std::optional<std::uint64_t> prefixRevision;
    };
    LastPrefix lastTickPrefixForDelete_;
    ThreadChecker thread_;
    WeakPtrFactory<GhostFollowing> weakFactory_{this};
};

}  // namespace murmurelle
