// The second half of the pass: a shown ghost followed while the user types along it, the debounced
// prediction and the rendering of the suggestion; the ghost's stand-downs and what the keys act on.
// Its parts: GhostAnchor, GhostTypingAids, GhostPrediction, GhostOnScreen, GhostRollingRefill.
#include "Murmurelle/Orchestration/GhostFollowing.h"

#include "Murmurelle/Orchestration/DebugTraces.h"
#include "Murmurelle/Orchestration/PersonalLearning.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/WordRuns.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/SuggestionPolicy.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"
#include "MurmurelleLog/Log.h"

namespace murmurelle {

namespace {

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
    : environment_(environment),
      surfaces_(surfaces),
      hosts_(hosts),
      predictor_(predictor),
      learning_(learning),
      traces_(traces),
      repaint_(std::move(repaint)),
      prediction_(main, store, predictor, screenContext),
      aids_(clock, store, hosts, predictor, prediction_, onScreen_, spellChecker),
      refill_(
          main, environment, predictor, hosts, partial_, anchor_, [this] { return ghostStillStreaming(); },
          [this] { repaint_(); }) {}

void GhostFollowing::install(KeyInterceptor* keys) {
    MURMURELLE_CHECK_THREAD(thread_);
    onScreen_.install(surfaces_.makeGhost(), keys);
}

void GhostFollowing::hideAndDisarm() {
    MURMURELLE_CHECK_THREAD(thread_);
    onScreen_.hideAndDisarm();
}

void GhostFollowing::standDown(LifecycleEndReason reason) {
    predictor_.cancel(reason);
    prediction_.forget();
    hideAndDisarm();
}

void GhostFollowing::standDownUntouched() {
    hideAndDisarm();
    predictor_.cancel();
    prediction_.forget();
    aids_.clearTypo();
}

void GhostFollowing::fieldLeft() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (partial_.inProgress()) {
        recordPartialAcceptanceToHistoryIfAllowed();
        partial_.end();
    }
    cancelRollingRefill();
    anchor_.clear();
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
    if (!onScreen_.visible()) return;
    onScreen_.surface()->showAfterWritten(shownGhost(), chunk);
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
    if (!rollingEnabled() || !bundleID) return;
    anchor_.extendOnAccept(committedFullText, *bundleID);
}

void GhostFollowing::dismiss(std::string fieldText) {
    MURMURELLE_CHECK_THREAD(thread_);
    aids_.clearTypo();
    dismissedForText_ = std::move(fieldText);
    if (partial_.inProgress()) {
        recordPartialAcceptanceToHistoryIfAllowed();
        partial_.end();
    }
    predictor_.cancel(LifecycleEndReason::of(LifecycleEndReason::Kind::dismissedByEsc));
    predictor_.clearPredictCache();
    anchor_.clear();
    cancelRollingRefill();
    prediction_.forget();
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
    if (!prediction_.predictedWithoutModel()) return;
    prediction_.forget();
    repaint_();
}

void GhostFollowing::clearStaleGhostOnDivergence() {
    predictor_.cancel(LifecycleEndReason::of(LifecycleEndReason::Kind::typedDiverged));
    partial_.followedStream.reset();
    cancelRollingRefill();
    anchor_.clear();
    if (!rollingEnabled()) hideAndDisarm();
    prediction_.forget();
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
    anchor_.followStreamed(streamed, streamedCount);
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
    if (aids_.expandEmoji(pass)) return;
    if (aids_.offerTypo(pass)) return;
    prediction_.schedule(pass);
    render(pass);
}

// True when the pass ends here.
bool GhostFollowing::followAnchor(const FieldPass& pass) {
    // Whatever this pass does, the next one compares again unless this one typed along the anchor.
    const std::optional<GhostAnchor::Along> lastAlong = anchor_.takeAlong();
    if (!rollingEnabled() || anchor_.empty() || anchor_.bundleID() != pass.bundleID) return false;
    const auto prefixCount = static_cast<std::size_t>(pass.caretCharacters);
    const bool sameAsLast = lastAlong == anchor_.along(pass.prefixRevision, partial_.run);

    if (anchor_.holds(pass.prefix, prefixCount, sameAsLast)) {
        if (prefixCount == anchor_.baseCount() && aids_.typoCandidate(pass)) {
            // The spelling guess came after the ghost drawn for this very text (a busy machine answers
            // the model first): the correction takes the ghost's place, as it does when the guess
            // comes first, instead of waiting behind it until the text changes.
            anchor_.clear();
            if (partial_.inProgress()) partial_.end();
            cancelRollingRefill();
            return false;
        }
        // Typing along the anchored ghost: the rest of it stays, in the ghost's own letter case.
        cancelUnlessStreaming();
        // The last pass that typed along left the accept starting at the base, and nothing moved it
        // since without starting another accept.
        if (!sameAsLast && partial_.atPrefix != anchor_.base()) partial_.atPrefix = anchor_.base();
        // Taken now: should what follows end the accept, the next pass sees another run and compares.
        const GhostAnchor::Along alongNow = anchor_.along(pass.prefixRevision, partial_.run);
        partial_.soFar = anchor_.typedFromBase(prefixCount);
        partial_.atBundleID = pass.bundleID;
        partial_.remainder = anchor_.restAfter(prefixCount);
        if (pass.caretRect) {
            showAndArm(partial_.remainder, pass);
            maybeSpawnRollingRefill(pass.prefix, pass.bundleID);
        } else {
            hideAndDisarm();
        }
        anchor_.rememberAlong(alongNow);
        return true;
    }
    if (anchor_.typedPast(pass.prefix, prefixCount)) {
        // Typed past the ghost: the anchor follows the text so a new ghost for it extends the same one.
        std::optional<std::string> suggestion;
        if (predictor_.predictedForPrefix.get() == pass.prefix) suggestion = predictor_.suggestion.get();
        anchor_.followTypedPast(pass.prefix, prefixCount, suggestion);
        return false;
    }
    anchor_.clear();
    if (partial_.inProgress()) partial_.end();
    cancelRollingRefill();
    Log::info(LogModule::predictor, "ghost_anchor_cleared");
    return false;
}

bool GhostFollowing::suppressBackspace(const FieldPass& pass) {
    if (!rollingEnabled()) return false;
    // The same text as the last pass's deleted nothing, and is already kept.
    LastPrefix& last = lastTickPrefixForDelete_;
    if (pass.prefixRevision == last.prefixRevision) return false;
    const auto prefixCount = static_cast<std::size_t>(pass.caretCharacters);
    const bool deletion = !last.text.empty() && prefixCount < last.count && last.text.starts_with(pass.prefix);
    last = LastPrefix{pass.prefix, prefixCount, pass.prefixRevision};
    // Half a word left by Backspace is not worth a guess until the user types again.
    if (wordRuns::trailingPartialWord(pass.prefix).empty() || !deletion ||
        predictor_.policy().rules().defaultPartialWordIsComplete(pass.prefix))
        return false;
    hideAndDisarm();
    predictor_.cancel();
    prediction_.forget();
    Log::info(LogModule::predictor, "ghost_backspace_suppress");
    return true;
}

void GhostFollowing::followModelGhost(const FieldPass& pass) {
    const std::string suggestion = predictor_.suggestion.get();
    const std::optional<std::string>& predicted = prediction_.lastPrefix();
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

void GhostFollowing::render(const FieldPass& pass) {
    const std::string suggestion = predictor_.suggestion.get();
    const std::string predictedFor = predictor_.predictedForPrefix.get();
    if (!shouldRenderSuggestion(suggestion, predictedFor, pass.prefix) || !pass.caretRect) return hideAndDisarm();

    traces_.overlayShown(pass.prefix, suggestion);
    showAndArm(suggestion, pass);
    if (!rollingEnabled()) return;

    // What was predicted for is the text before the caret: its count is the caret's.
    const auto predictedForCount = static_cast<std::size_t>(pass.caretCharacters);
    if (anchor_.anchor(predictedFor, predictedForCount, suggestion, pass.bundleID))
        Log::info(LogModule::predictor, "ghost_anchor_set");
}

}  // namespace murmurelle
