#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "Murmurelle/Orchestration/AsyncAXClient.h"
#include "Murmurelle/Orchestration/FieldPass.h"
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
// by word (`PartialAcceptance`), the anchor that keeps a ghost over text accepted from it, the typing
// aids (emoji shortcodes, typo corrections), the debounced prediction, the drawing, and the rolling
// refill of what is left of a partly accepted ghost. The one place that hides the ghost and disarms
// its keys. Main thread only.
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
    bool visible() const { return surface_ && surface_->isVisible(); }
    // The caret the ghost or a correction was last drawn at, shown still or not.
    const std::optional<Rect>& drawnCaret() const { return drawnCaret_; }
    GhostSurface* surface() { return surface_.get(); }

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
    const std::optional<TypoSuggestion>& currentTypo() const { return currentTypo_; }
    const std::string& currentTypoTrailing() const { return currentTypoTrailing_; }
    void clearTypo() { currentTypo_.reset(); }
    // Esc over a correction: that word is not corrected again.
    void ignoreTypo();
    // What was accepted is in the field: the prediction for what comes after it is already on screen.
    void notePredictedFor(std::string prefix) { lastPredictedPrefix_.set(std::move(prefix)); }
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

    // The rolling refill (GhostRollingRefill.cpp): after each pass that shows what is left of a
    // partly accepted ghost, a few more words asked of the model when it runs low, one at a time.
    void maybeSpawnRollingRefill(const std::string& committedText, const std::string& bundleID);
    void cancelRollingRefill();
    bool rollingRefillInFlight() const { return ghostRefillInFlight_; }
    static std::int64_t wholeWordCount(std::string_view text);

    static bool isLiveConsumeMatch(std::string_view ghost, std::string_view typedSince);
    static bool shouldRenderSuggestion(std::string_view suggestion, std::string_view predictedForPrefix,
                                       std::string_view currentPrefix);

    // What the pass keeps of the field, for tests.
    const std::optional<std::string>& lastPredictedPrefix() const { return lastPredictedPrefix_.text(); }
    const std::string& ghostAnchorFull() const { return ghostAnchorFull_.text(); }

private:
    void showAndArm(const std::string& ghost, const FieldPass& pass);
    void clearGhostAnchor();
    bool rollingEnabled() const;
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
    void renderTypoSuggestion(const TypoSuggestion& typo, const std::string& prefix, std::int64_t textOffset,
                              const Rect& caretRect, const std::optional<FontSpec>& font);
    void schedulePrediction(const FieldPass& pass);
    void render(const FieldPass& pass);
    // The debounced prediction, once the text before the caret stayed long enough.
    void predictPending(const std::string& prefix, std::uint64_t prefixRevision, const std::string& context,
                        const std::string& instructions, const AXSnapshot& snapshot);

    struct RefillCapture;
    void askRollingRefill(const RefillCapture& captured, const CancelToken& token);
    void finishRollingRefill(const RefillCapture& captured, const CancelToken& token,
                             std::optional<std::string> answer);
    void extendRemainder(const RefillCapture& captured, std::string more);

    Executor& main_;
    const Clock& clock_;
    const Environment& environment_;
    PreferencesStore& store_;
    SurfaceFactory& surfaces_;
    AsyncAXClient& hosts_;
    PredictorViewModel& predictor_;
    ScreenContext& screenContext_;
    PersonalLearning& learning_;
    const PassTraces& traces_;
    std::function<void()> repaint_;

    std::unique_ptr<GhostSurface> surface_;
    std::optional<Rect> drawnCaret_;
    KeyInterceptor* keys_ = nullptr;
    std::optional<std::string> dismissedForText_;
    // The text before the caret last predicted for, with the revision of the pass it came from, if it
    // did: a later pass at that revision holds the same text, and is known to without comparing.
    class PredictedPrefix {
    public:
        const std::optional<std::string>& text() const { return text_; }
        // `withModel`: the model was there to be asked.
        void set(std::string text, std::optional<std::uint64_t> prefixRevision = std::nullopt, bool withModel = true) {
            text_ = std::move(text);
            prefixRevision_ = prefixRevision;
            withModel_ = withModel;
        }
        void reset() {
            text_.reset();
            prefixRevision_.reset();
            withModel_ = true;
        }
        bool predictedWithoutModel() const { return text_ && !withModel_; }
        bool matches(const FieldPass& pass) const {
            return (prefixRevision_ && *prefixRevision_ == pass.prefixRevision) || text_ == pass.prefix;
        }

    private:
        std::optional<std::string> text_;
        std::optional<std::uint64_t> prefixRevision_;
        bool withModel_ = true;
    };
    PredictedPrefix lastPredictedPrefix_;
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
    // The word before the caret, by the revision of the text it was found in: every idle pass asks.
    struct LastWord {
        std::uint64_t prefixRevision = 0;
        std::optional<TypoDetector::Word> word;
    };
    mutable std::optional<LastWord> lastWord_;
    std::optional<TypoSuggestion> currentTypo_;
    std::string currentTypoTrailing_;
    std::optional<std::string> typoSettleKey_;
    std::optional<MonotonicTime> typoSettleSince_;
    // The application and text before the caret whose shortcode replacement is queued: the passes
    // that still see it before the write lands neither queue it nor report it again.
    std::optional<std::pair<std::string, std::string>> emojiQueuedFor_;
    PartialAcceptance partial_;
    std::optional<Field> followedField_;
    // A text that counts its changes: an answer worked out from it holds for as long as the count stays.
    class CountedText {
    public:
        const std::string& text() const { return text_; }
        std::uint64_t changes() const { return changes_; }
        bool empty() const { return text_.empty(); }
        void set(std::string text) {
            text_ = std::move(text);
            ++changes_;
        }
        void append(std::string_view more) {
            text_ += more;
            ++changes_;
        }
        void clear() { set(std::string()); }

    private:
        std::string text_;
        std::uint64_t changes_ = 0;
    };

    // The anchor's texts, with their character counts kept from when they were set: the pass compares
    // a whole document with them every 50 ms and must not count it again. The base is only ever set
    // with the full text, whose count of changes therefore stands for both.
    std::string ghostAnchorBase_;
    std::size_t ghostAnchorBaseCount_ = 0;
    CountedText ghostAnchorFull_;
    std::size_t ghostAnchorFullCount_ = 0;
    std::string ghostAnchorBundle_;
    // The last pass that typed along the anchor, by the text it read, the anchor it compared that with,
    // and the accept it followed: a pass over the same (an idle field, every 50 ms) types along it again
    // without comparing the whole document with the anchor.
    struct AlongAnchor {
        std::uint64_t prefixRevision = 0;
        std::uint64_t anchorChanges = 0;
        std::uint64_t partialRun = 0;
        bool operator==(const AlongAnchor&) const = default;
    };
    std::optional<AlongAnchor> alongAnchor_;
    bool ghostRefillInFlight_ = false;
    ScheduledTask ghostRefillTask_;
    // What was left of the ghost when the last refill ended: nothing more is asked until the user takes
    // some of it. A model that answers nothing, or an answer dropped as stale, would otherwise be asked
    // for again at every pass while the user does nothing.
    std::optional<std::string> refilledFor_;
    std::string lastTickPrefixForDelete_;
    std::size_t lastTickPrefixCountForDelete_ = 0;
    std::optional<std::uint64_t> lastTickPrefixRevisionForDelete_;
    ThreadChecker thread_;
    WeakPtrFactory<GhostFollowing> weakFactory_{this};
};

}  // namespace murmurelle
