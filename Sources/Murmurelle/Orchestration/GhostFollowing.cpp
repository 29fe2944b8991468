// The second half of the pass: a shown ghost followed while the user types along it, the debounced
// prediction and the rendering of the suggestion; the ghost's stand-downs and what the keys act on.
// The typing aids are in GhostTypingAids.cpp, the rolling refill in GhostRollingRefill.cpp.
#include "Murmurelle/Orchestration/GhostFollowing.h"

#include "Murmurelle/Orchestration/CustomInstructions.h"
#include "Murmurelle/Orchestration/DebugTraces.h"
#include "Murmurelle/Orchestration/PersonalLearning.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "Murmurelle/Orchestration/ScreenContext.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/WordRuns.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/SuggestionPolicy.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"
#include "MurmurelleLog/Log.h"

namespace murmurelle {

namespace {

constexpr auto predictDebounce = std::chrono::milliseconds(15);

std::size_t characters(std::string_view text) {
    return text::graphemeCount(text);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
    return text::startsWithIgnoringCase(text, start);
}

std::string dropCharacters(std::string_view text, std::size_t count) {
    return std::string(text::dropGraphemePrefix(text, count));
}

}  // namespace

GhostFollowing::GhostFollowing(Executor& main, const Clock& clock, const Environment& environment,
                               PreferencesStore& store, SurfaceFactory& surfaces, AsyncAXClient& hosts,
                               PredictorViewModel& predictor, ScreenContext& screenContext, PersonalLearning& learning,
                               SpellChecker& spellChecker, const PassTraces& traces, std::function<void()> repaint)
    : main_(main),
      clock_(clock),
      environment_(environment),
      store_(store),
      surfaces_(surfaces),
      hosts_(hosts),
      predictor_(predictor),
      screenContext_(screenContext),
      learning_(learning),
      traces_(traces),
      repaint_(std::move(repaint)),
      typoDetector_(spellChecker) {}

void GhostFollowing::install(KeyInterceptor* keys) {
    MURMURELLE_CHECK_THREAD(thread_);
    surface_ = surfaces_.makeGhost();
    keys_ = keys;
}

void GhostFollowing::hideAndDisarm() {
    MURMURELLE_CHECK_THREAD(thread_);
    // The one place the ghost goes: its keys go with it, so none is taken from the host over nothing.
    if (surface_) surface_->hide();
    if (keys_) keys_->setActive(false);
}

void GhostFollowing::standDown(LifecycleEndReason reason) {
    predictor_.cancel(reason);
    lastPredictedPrefix_.reset();
    hideAndDisarm();
}

void GhostFollowing::standDownUntouched() {
    hideAndDisarm();
    predictor_.cancel();
    lastPredictedPrefix_.reset();
    currentTypo_.reset();
}

void GhostFollowing::fieldLeft() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (partial_.inProgress()) {
        recordPartialAcceptanceToHistoryIfAllowed();
        partial_.end();
    }
    cancelRollingRefill();
    clearGhostAnchor();
}

bool GhostFollowing::dismissedFor(const std::string& text) {
    if (dismissedForText_ && *dismissedForText_ == text) return true;
    dismissedForText_.reset();
    return false;
}

std::string GhostFollowing::shownGhost() const {
    // A ghost from the history carries what the user once typed, controls included.
    return OutputFilter::forHostField(partial_.inProgress() ? partial_.remainder : predictor_.suggestion.get());
}

void GhostFollowing::showRemainderAfter(const std::string& chunk) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!surface_ || !surface_->isVisible()) return;
    surface_->showAfterWritten(shownGhost(), chunk);
}

void GhostFollowing::ignoreTypo() {
    if (!currentTypo_) return;
    typoDetector_.ignore(currentTypo_->original);
    Log::info(LogModule::input, "typo_ignored");
}

void GhostFollowing::recordPartialAcceptance(const PartialAcceptance& accepted) {
    // A chunk the host refused never reached the field: learnt, it could come back as a suggestion. The
    // accept may end (the user went to another field) while its last write is still on its way, so
    // whether one was refused is known only once the writes asked for so far have answered.
    hosts_.afterWrites(weakFactory_.watch(), [this, run = accepted.run, soFar = accepted.soFar,
                                              atPrefix = accepted.atPrefix, atBundleID = accepted.atBundleID] {
        if (partial_.failedRun == run) return;
        learning_.recordPartialAcceptanceToHistoryIfAllowed({soFar, atPrefix, atBundleID});
    });
}

void GhostFollowing::extendAnchorOnAccept(const std::string& committedFullText,
                                          const std::optional<std::string>& bundleID) {
    if (!rollingEnabled()) return;
    if (ghostAnchorFull_.empty() || !bundleID || *bundleID != ghostAnchorBundle_) return;
    if (!startsWithIgnoringCase(committedFullText, ghostAnchorBase_)) return;
    const std::size_t count = characters(committedFullText);
    if (count < ghostAnchorBaseCount_) return;
    ghostAnchorFull_.set(committedFullText);
    ghostAnchorFullCount_ = count;
}

void GhostFollowing::dismiss(std::string fieldText) {
    MURMURELLE_CHECK_THREAD(thread_);
    currentTypo_.reset();
    dismissedForText_ = std::move(fieldText);
    if (partial_.inProgress()) {
        recordPartialAcceptanceToHistoryIfAllowed();
        partial_.end();
    }
    predictor_.cancel(LifecycleEndReason::of(LifecycleEndReason::Kind::dismissedByEsc));
    predictor_.clearPredictCache();
    clearGhostAnchor();
    cancelRollingRefill();
    lastPredictedPrefix_.reset();
    hideAndDisarm();
}

bool GhostFollowing::isLiveConsumeMatch(std::string_view ghost, std::string_view typedSince) {
    return startsWithIgnoringCase(ghost, typedSince);
}

bool GhostFollowing::shouldRenderSuggestion(std::string_view suggestion, std::string_view predictedForPrefix,
                                            std::string_view currentPrefix) {
    return !suggestion.empty() && predictedForPrefix == currentPrefix;
}

bool GhostFollowing::rollingEnabled() const {
    return SuggestionPolicy::Tuning::midWordGhostRollingEnabled(environment_);
}

void GhostFollowing::modelLoaded() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!lastPredictedPrefix_.predictedWithoutModel()) return;
    lastPredictedPrefix_.reset();
    repaint_();
}

void GhostFollowing::clearGhostAnchor() {
    ghostAnchorBase_.clear();
    ghostAnchorBaseCount_ = 0;
    ghostAnchorFull_.clear();
    ghostAnchorFullCount_ = 0;
    ghostAnchorBundle_.clear();
}

void GhostFollowing::clearStaleGhostOnDivergence() {
    predictor_.cancel(LifecycleEndReason::of(LifecycleEndReason::Kind::typedDiverged));
    partial_.followedStream.reset();
    cancelRollingRefill();
    clearGhostAnchor();
    if (!rollingEnabled()) hideAndDisarm();
    lastPredictedPrefix_.reset();
}

bool GhostFollowing::ghostStillStreaming() {
    if (!SuggestionPolicy::Tuning::ghostStreamEnabled(environment_)) return false;
    const GenerationTaskHandle& task = predictor_.planner().currentTask();
    const auto& job = predictor_.lastGenerationJob();
    return task && !task->isCancelled() && !task->isFinished() && job &&
           job->prefix == predictor_.predictedForPrefix.get() &&
           predictor_.suggestionSource.get() == SuggestionSource::llm;
}

// Typing along a ghost ends its prediction, unless the ghost is still streaming: its generation then
// goes on, and what it adds joins the rest of the ghost (followStreamingGhost).
void GhostFollowing::cancelUnlessStreaming() {
    if (!ghostStillStreaming()) return predictor_.cancel();
    if (!partial_.followedStream)
        partial_.followedStream.emplace(predictor_.predictedForPrefix.get(), predictor_.suggestion.get());
}

void GhostFollowing::followStreamingGhost() {
    if (!partial_.followedStream) return;
    if (partial_.remainder.empty() || predictor_.predictedForPrefix.get() != partial_.followedStream->first) {
        partial_.followedStream.reset();
        return;
    }
    const std::string suggestion = predictor_.suggestion.get();
    if (suggestion == partial_.followedStream->second) return;
    partial_.followedStream->second = suggestion;
    // A final text that no longer continues what was typed leaves the ghost as it was.
    const std::string streamed = partial_.followedStream->first + suggestion;
    const std::string accepted = partial_.acceptedText();
    const std::size_t streamedCount = characters(streamed);
    const std::size_t acceptedCount = characters(accepted);
    if (streamedCount <= acceptedCount || !startsWithIgnoringCase(streamed, accepted)) return;
    partial_.remainder = text::graphemeSuffix(streamed, streamedCount - acceptedCount);
    if (!ghostAnchorFull_.empty() && startsWithIgnoringCase(streamed, ghostAnchorBase_)) {
        ghostAnchorFull_.set(streamed);
        ghostAnchorFullCount_ = streamedCount;
    }
}

void GhostFollowing::showAndArm(const std::string& ghost, const FieldPass& pass) {
    // Drawn as Tab would write it: a bidirectional override must not show the user another text.
    surface_->show(OutputFilter::forHostField(ghost), *pass.caretRect, pass.text, static_cast<long>(pass.caretIndex),
                   pass.font);
    drawnCaret_ = pass.caretRect;
    // The keys are armed only over a ghost the user can see.
    if (keys_) keys_->setActive(true);
}

void GhostFollowing::follow(const FieldPass& pass) {
    MURMURELLE_CHECK_THREAD(thread_);
    followedField_.reset();
    if (pass.snapshot.pid && pass.snapshot.element) followedField_ = Field{*pass.snapshot.pid, *pass.snapshot.element};
    followStreamingGhost();
    if (followAnchor(pass)) return;
    if (suppressBackspace(pass)) return;
    followModelGhost(pass);
    if (followPartialAcceptance(pass)) return;
    if (expandEmoji(pass)) return;
    if (offerTypo(pass)) return;
    schedulePrediction(pass);
    render(pass);
}

// True when the pass ends here.
bool GhostFollowing::followAnchor(const FieldPass& pass) {
    // Whatever this pass does, the next one compares again unless this one typed along the anchor.
    const std::optional<AlongAnchor> lastAlong = std::exchange(alongAnchor_, std::nullopt);
    if (!rollingEnabled() || ghostAnchorFull_.empty() || ghostAnchorBundle_ != pass.bundleID) return false;
    const auto prefixCount = static_cast<std::size_t>(pass.caretCharacters);
    const std::size_t baseCount = ghostAnchorBaseCount_;
    const std::size_t fullCount = ghostAnchorFullCount_;
    const auto along = [&] { return AlongAnchor{pass.prefixRevision, ghostAnchorFull_.changes(), partial_.run}; };
    const bool sameAsLast = lastAlong == along();

    if ((sameAsLast || startsWithIgnoringCase(ghostAnchorFull_.text(), pass.prefix)) && prefixCount >= baseCount &&
        prefixCount < fullCount) {
        if (prefixCount == baseCount && typoCandidate(pass)) {
            // The spelling guess came after the ghost drawn for this very text (a busy machine answers
            // the model first): the correction takes the ghost's place, as it does when the guess
            // comes first, instead of waiting behind it until the text changes.
            clearGhostAnchor();
            if (partial_.inProgress()) partial_.end();
            cancelRollingRefill();
            return false;
        }
        // Typing along the anchored ghost: the rest of it stays, in the ghost's own letter case. Both
        // parts are cut from the end of the anchor, which costs what the ghost holds.
        cancelUnlessStreaming();
        // The last pass that typed along left the accept starting at the base, and nothing moved it
        // since without starting another accept.
        if (!sameAsLast && partial_.atPrefix != ghostAnchorBase_) partial_.atPrefix = ghostAnchorBase_;
        // Taken now: should what follows end the accept, the next pass sees another run and compares.
        const AlongAnchor alongNow = along();
        const std::string& full = ghostAnchorFull_.text();
        partial_.soFar = std::string(
            text::graphemePrefix(text::graphemeSuffix(full, fullCount - baseCount), prefixCount - baseCount));
        partial_.atBundleID = pass.bundleID;
        partial_.remainder = text::graphemeSuffix(full, fullCount - prefixCount);
        if (pass.caretRect) {
            showAndArm(partial_.remainder, pass);
            maybeSpawnRollingRefill(pass.prefix, pass.bundleID);
        } else {
            hideAndDisarm();
        }
        alongAnchor_ = alongNow;
        return true;
    }
    if (startsWithIgnoringCase(pass.prefix, ghostAnchorFull_.text()) && prefixCount >= baseCount) {
        // Typed past the ghost: the anchor follows the text so a new ghost for it extends the same one.
        std::string full = pass.prefix;
        ghostAnchorFullCount_ = prefixCount;
        if (predictor_.predictedForPrefix.get() == pass.prefix) {
            const std::string suggestion = predictor_.suggestion.get();
            ghostAnchorFullCount_ = text::graphemeCountAppending(pass.prefix, prefixCount, suggestion);
            full += suggestion;
        }
        ghostAnchorFull_.set(std::move(full));
        return false;
    }
    clearGhostAnchor();
    if (partial_.inProgress()) partial_.end();
    cancelRollingRefill();
    Log::info(LogModule::predictor, "ghost_anchor_cleared");
    return false;
}

bool GhostFollowing::suppressBackspace(const FieldPass& pass) {
    if (!rollingEnabled()) return false;
    // The same text as the last pass's deleted nothing, and is already kept.
    if (pass.prefixRevision == lastTickPrefixRevisionForDelete_) return false;
    const auto prefixCount = static_cast<std::size_t>(pass.caretCharacters);
    const bool deletion = !lastTickPrefixForDelete_.empty() && prefixCount < lastTickPrefixCountForDelete_ &&
                          lastTickPrefixForDelete_.starts_with(pass.prefix);
    lastTickPrefixForDelete_ = pass.prefix;
    lastTickPrefixCountForDelete_ = prefixCount;
    lastTickPrefixRevisionForDelete_ = pass.prefixRevision;
    // Half a word left by Backspace is not worth a guess until the user types again.
    if (wordRuns::trailingPartialWord(pass.prefix).empty() || !deletion ||
        predictor_.policy().rules().defaultPartialWordIsComplete(pass.prefix))
        return false;
    hideAndDisarm();
    predictor_.cancel();
    lastPredictedPrefix_.reset();
    Log::info(LogModule::predictor, "ghost_backspace_suppress");
    return true;
}

void GhostFollowing::followModelGhost(const FieldPass& pass) {
    const std::string suggestion = predictor_.suggestion.get();
    const std::optional<std::string>& predicted = lastPredictedPrefix_.text();
    if (partial_.inProgress() || suggestion.empty() || !predicted ||
        predictor_.predictedForPrefix.get() != *predicted || !pass.prefix.starts_with(*predicted) ||
        text::graphemesAdded(*predicted, std::string_view(pass.prefix).substr(predicted->size())) == 0)
        return;
    const std::string typed = pass.prefix.substr(predicted->size());
    if (!isLiveConsumeMatch(suggestion, typed)) return clearStaleGhostOnDivergence();
    partial_.atPrefix = *predicted;
    partial_.soFar = typed;
    partial_.atBundleID = pass.bundleID;
    partial_.remainder = dropCharacters(suggestion, characters(typed));
    cancelUnlessStreaming();
}

bool GhostFollowing::followPartialAcceptance(const FieldPass& pass) {
    if (!partial_.inProgress()) return false;
    const std::string accepted = partial_.acceptedText();
    // Which of the two holds more characters, from what one adds to the other: neither is counted whole.
    const auto holdsMore = [](std::string_view longer, std::string_view shorter) {
        return longer.starts_with(shorter) && text::graphemesAdded(shorter, longer.substr(shorter.size())) > 0;
    };

    if (accepted == pass.prefix) {
        if (pass.caretRect) {
            showAndArm(partial_.remainder, pass);
            maybeSpawnRollingRefill(accepted, pass.bundleID);
        } else {
            hideAndDisarm();
        }
        return true;
    }
    if (holdsMore(accepted, pass.prefix)) {
        // The caret went back into the accepted text: the rest waits where the caret is.
        if (pass.caretRect) {
            showAndArm(partial_.remainder, pass);
        }
        return true;
    }
    if (holdsMore(pass.prefix, accepted)) {
        const std::string typed = pass.prefix.substr(accepted.size());
        if (isLiveConsumeMatch(partial_.remainder, typed)) {
            partial_.soFar += typed;
            partial_.remainder = dropCharacters(partial_.remainder, characters(typed));
            if (partial_.inProgress()) {
                if (pass.caretRect) {
                    showAndArm(partial_.remainder, pass);
                    maybeSpawnRollingRefill(partial_.atPrefix + partial_.soFar, pass.bundleID);
                }
                return true;
            }
            recordPartialAcceptanceToHistoryIfAllowed();
            partial_.end();
            hideAndDisarm();
            return false;
        }
    }
    recordPartialAcceptanceToHistoryIfAllowed();
    partial_.end();
    clearStaleGhostOnDivergence();
    return false;
}

void GhostFollowing::schedulePrediction(const FieldPass& pass) {
    if (lastPredictedPrefix_.matches(pass)) return;
    // The wait runs from the last change of the text: a pass over the same text in the same field leaves
    // it running. The pending prediction carries that field's snapshot, so another field starts it again.
    PendingPrediction pending{pass.snapshot.pid, pass.snapshot.element, pass.prefix};
    if (pendingPrediction_ == pending && predictDebounceTask_.isArmed()) return;
    predictDebounceTask_.cancel();
    pendingPrediction_ = std::move(pending);
    predictDebounceTask_ =
        schedule(main_, predictDebounce,
                 bindWeak(&GhostFollowing::predictPending, weakFactory_.weakPtr(), pass.prefix, pass.prefixRevision,
                          screenContext_.prefix(), CustomInstructions::current(store_.defaults()), pass.snapshot));
}

void GhostFollowing::predictPending(const std::string& prefix, std::uint64_t prefixRevision, const std::string& context,
                                    const std::string& instructions, const AXSnapshot& snapshot) {
    pendingPrediction_.reset();
    if (lastPredictedPrefix_.text() == prefix) return;
    lastPredictedPrefix_.set(prefix, prefixRevision, predictor_.isModelReady());
    predictor_.predict(prefix, context, instructions, snapshot);
}

void GhostFollowing::render(const FieldPass& pass) {
    const std::string suggestion = predictor_.suggestion.get();
    const std::string predictedFor = predictor_.predictedForPrefix.get();
    if (!shouldRenderSuggestion(suggestion, predictedFor, pass.prefix) || !pass.caretRect) return hideAndDisarm();

    traces_.overlayShown(pass.prefix, suggestion);
    showAndArm(suggestion, pass);
    if (!rollingEnabled()) return;

    // What was predicted for is the text before the caret: its count is the caret's.
    const auto predictedForCount = static_cast<std::size_t>(pass.caretCharacters);
    const std::string full = predictedFor + suggestion;
    const bool extendsAnchor = !ghostAnchorFull_.empty() && ghostAnchorBundle_ == pass.bundleID &&
                               predictedForCount >= ghostAnchorBaseCount_ &&
                               (startsWithIgnoringCase(ghostAnchorFull_.text(), predictedFor) ||
                                startsWithIgnoringCase(predictedFor, ghostAnchorFull_.text()));
    if (extendsAnchor) {
        if (ghostAnchorFull_.text() == full) return;
        ghostAnchorFull_.set(full);
    } else {
        if (ghostAnchorBase_ == predictedFor && ghostAnchorFull_.text() == full && ghostAnchorBundle_ == pass.bundleID)
            return;
        ghostAnchorBase_ = predictedFor;
        ghostAnchorBaseCount_ = predictedForCount;
        ghostAnchorFull_.set(full);
        ghostAnchorBundle_ = pass.bundleID;
    }
    ghostAnchorFullCount_ = text::graphemeCountAppending(predictedFor, predictedForCount, suggestion);
    Log::info(LogModule::predictor, "ghost_anchor_set");
}

}  // namespace murmurelle
