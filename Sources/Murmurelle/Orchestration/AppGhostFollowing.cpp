// The second half of the pass: a shown ghost followed while the user types along it, the typing aids
// (emoji shortcodes, typo corrections), the debounced prediction and the rendering of the suggestion.
#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Orchestration/CustomInstructions.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/WordRuns.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/SuggestionPolicy.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"
#include "MurmurelleLog/Log.h"
#include "MurmurelleTyping/EmojiExpander.h"

namespace murmurelle {

namespace {

constexpr auto predictDebounce = std::chrono::milliseconds(15);
constexpr auto typoSettleDelay = std::chrono::milliseconds(350);

std::size_t characters(std::string_view text) { return text::graphemeCount(text); }

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
    return text::lowercased(text).starts_with(text::lowercased(start));
}

std::string dropCharacters(std::string_view text, std::size_t count) {
    return std::string(text::dropGraphemePrefix(text, count));
}

}  // namespace

bool MurmurelleAppDelegate::isLiveConsumeMatch(std::string_view ghost, std::string_view typedSince) {
    return startsWithIgnoringCase(ghost, typedSince);
}

bool MurmurelleAppDelegate::shouldRenderSuggestion(std::string_view suggestion, std::string_view predictedForPrefix,
                                                   std::string_view currentPrefix) {
    return !suggestion.empty() && predictedForPrefix == currentPrefix;
}

bool MurmurelleAppDelegate::rollingEnabled() const {
    return SuggestionPolicy::Tuning::midWordGhostRollingEnabled(parts_.environment);
}

void MurmurelleAppDelegate::clearGhostAnchor() {
    ghostAnchorBase_.clear();
    ghostAnchorFull_.clear();
    ghostAnchorBundle_.clear();
}

void MurmurelleAppDelegate::clearStaleGhostOnDivergence() {
    predictor_.cancel(LifecycleEndReason::of(LifecycleEndReason::Kind::typedDiverged));
    partial_.followedStream.reset();
    cancelRollingRefill();
    clearGhostAnchor();
    if (!rollingEnabled()) hideAndDisarm();
    lastPredictedPrefix_.reset();
}

bool MurmurelleAppDelegate::ghostStillStreaming() {
    if (!SuggestionPolicy::Tuning::ghostStreamEnabled(parts_.environment)) return false;
    const GenerationTaskHandle& task = predictor_.planner().currentTask();
    const auto& job = predictor_.lastGenerationJob();
    return task && !task->isCancelled() && !task->isFinished() && job &&
           job->prefix == predictor_.predictedForPrefix.get() && predictor_.suggestionSource.get() == SuggestionSource::llm;
}

// Typing along a ghost ends its prediction, unless the ghost is still streaming: its generation then
// goes on, and what it adds joins the rest of the ghost (followStreamingGhost).
void MurmurelleAppDelegate::cancelUnlessStreaming() {
    if (!ghostStillStreaming()) return predictor_.cancel();
    if (!partial_.followedStream) partial_.followedStream.emplace(predictor_.predictedForPrefix.get(), predictor_.suggestion.get());
}

void MurmurelleAppDelegate::followStreamingGhost() {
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
    if (characters(streamed) <= characters(accepted) || !startsWithIgnoringCase(streamed, accepted)) return;
    partial_.remainder = dropCharacters(streamed, characters(accepted));
    if (!ghostAnchorFull_.empty() && startsWithIgnoringCase(streamed, ghostAnchorBase_)) ghostAnchorFull_ = streamed;
}

void MurmurelleAppDelegate::showAndArm(const std::string& ghost, const FieldPass& pass) {
    // Drawn as Tab would write it: a bidirectional override must not show the user another text.
    overlay_->show(OutputFilter::forHostField(ghost), *pass.caretRect, pass.text, static_cast<long>(pass.caretIndex),
                   pass.font);
    // The keys are armed only over a ghost the user can see.
    interceptor_->setActive(true);
}

void MurmurelleAppDelegate::followGhost(const FieldPass& pass) {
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
bool MurmurelleAppDelegate::followAnchor(const FieldPass& pass) {
    if (!rollingEnabled() || ghostAnchorFull_.empty() || ghostAnchorBundle_ != pass.bundleID) return false;
    const auto prefixCount = static_cast<std::size_t>(pass.caretCharacters);
    const std::size_t baseCount = characters(ghostAnchorBase_);
    const std::size_t fullCount = characters(ghostAnchorFull_);

    if (startsWithIgnoringCase(ghostAnchorFull_, pass.prefix) && prefixCount >= baseCount && prefixCount < fullCount) {
        if (prefixCount == baseCount && typoCandidate(pass)) {
            // The spelling guess came after the ghost drawn for this very text (a busy machine answers
            // the model first): the correction takes the ghost's place, as it does when the guess
            // comes first, instead of waiting behind it until the text changes.
            clearGhostAnchor();
            if (partial_.inProgress()) partial_.end();
            cancelRollingRefill();
            return false;
        }
        // Typing along the anchored ghost: the rest of it stays, in the ghost's own letter case.
        cancelUnlessStreaming();
        partial_.atPrefix = ghostAnchorBase_;
        partial_.soFar = std::string(text::graphemePrefix(dropCharacters(ghostAnchorFull_, baseCount),
                                                                 prefixCount - baseCount));
        partial_.atBundleID = pass.bundleID;
        partial_.remainder = dropCharacters(ghostAnchorFull_, prefixCount);
        if (pass.caretRect) {
            showAndArm(partial_.remainder, pass);
            maybeSpawnRollingRefill(pass.prefix, pass.bundleID);
        } else {
            hideAndDisarm();
        }
        return true;
    }
    if (startsWithIgnoringCase(pass.prefix, ghostAnchorFull_) && prefixCount >= baseCount) {
        // Typed past the ghost: the anchor follows the text so a new ghost for it extends the same one.
        ghostAnchorFull_ = pass.prefix;
        if (predictor_.predictedForPrefix.get() == pass.prefix) ghostAnchorFull_ += predictor_.suggestion.get();
        return false;
    }
    clearGhostAnchor();
    if (partial_.inProgress()) partial_.end();
    cancelRollingRefill();
    Log::info(LogModule::predictor, "ghost_anchor_cleared");
    return false;
}

bool MurmurelleAppDelegate::suppressBackspace(const FieldPass& pass) {
    if (!rollingEnabled()) return false;
    const auto prefixCount = static_cast<std::size_t>(pass.caretCharacters);
    const bool deletion = !lastTickPrefixForDelete_.empty() && prefixCount < lastTickPrefixCountForDelete_ &&
                          lastTickPrefixForDelete_.starts_with(pass.prefix);
    lastTickPrefixForDelete_ = pass.prefix;
    lastTickPrefixCountForDelete_ = prefixCount;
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

void MurmurelleAppDelegate::followModelGhost(const FieldPass& pass) {
    const std::string suggestion = predictor_.suggestion.get();
    if (partial_.inProgress() || suggestion.empty() || !lastPredictedPrefix_ ||
        predictor_.predictedForPrefix.get() != *lastPredictedPrefix_ ||
        !pass.prefix.starts_with(*lastPredictedPrefix_) ||
        characters(*lastPredictedPrefix_) >= static_cast<std::size_t>(pass.caretCharacters))
        return;
    const std::string typed = pass.prefix.substr(lastPredictedPrefix_->size());
    if (!isLiveConsumeMatch(suggestion, typed)) return clearStaleGhostOnDivergence();
    partial_.atPrefix = *lastPredictedPrefix_;
    partial_.soFar = typed;
    partial_.atBundleID = pass.bundleID;
    partial_.remainder = dropCharacters(suggestion, characters(typed));
    cancelUnlessStreaming();
}

bool MurmurelleAppDelegate::followPartialAcceptance(const FieldPass& pass) {
    if (!partial_.inProgress()) return false;
    const std::string accepted = partial_.acceptedText();
    const auto prefixCount = static_cast<std::size_t>(pass.caretCharacters);
    const std::size_t acceptedCount = characters(accepted);

    if (accepted == pass.prefix) {
        if (pass.caretRect) {
            showAndArm(partial_.remainder, pass);
            maybeSpawnRollingRefill(accepted, pass.bundleID);
        } else {
            hideAndDisarm();
        }
        return true;
    }
    if (prefixCount < acceptedCount && accepted.starts_with(pass.prefix)) {
        // The caret went back into the accepted text: the rest waits where the caret is.
        if (pass.caretRect) {
            showAndArm(partial_.remainder, pass);
        }
        return true;
    }
    if (prefixCount > acceptedCount && pass.prefix.starts_with(accepted)) {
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

bool MurmurelleAppDelegate::expandEmoji(const FieldPass& pass) {
    if (!parts_.store.emojiEnabled.get() || EmojiExpander::disabledBundles().contains(pass.bundleID)) return false;
    const auto expansion = EmojiExpander::detect(pass.prefix);
    if (!expansion) {
        emojiQueuedFor_.reset();
        return false;
    }
    // The write runs later: by then the user may have typed on or moved to another field, so it goes
    // out only while the same field still ends with the shortcode it replaces.
    auto queuedFor = std::make_pair(pass.bundleID, pass.prefix);
    if (emojiQueuedFor_ == queuedFor) {
        hideAndDisarm();
        return true;
    }
    emojiQueuedFor_ = std::move(queuedFor);
    if (pass.snapshot.pid && pass.snapshot.element) {
        HostFieldTarget target{*pass.snapshot.pid, *pass.snapshot.element, pass.prefix};
        hosts_.write(
            weakFactory_.watch(),
            [target = std::move(target), deleteChars = expansion->deleteChars,
             insert = OutputFilter::forHostField(expansion->insert)](AXClient& ax) {
                ax.replaceTrailing(static_cast<std::int64_t>(deleteChars), insert, target);
            },
            {});
        Log::info(LogModule::input, "emoji_expanded");
    }
    predictor_.cancel();
    lastPredictedPrefix_.reset();
    hideAndDisarm();
    currentTypo_.reset();
    return true;
}

std::optional<TypoSuggestion> MurmurelleAppDelegate::typoCandidate(const FieldPass& pass) const {
    if (!parts_.store.typoEnabled.get() || EmojiExpander::disabledBundles().contains(pass.bundleID) ||
        pass.mode == AllowlistMode::suggestionOnly)
        return std::nullopt;
    return typoDetector_.checkLastWord(pass.prefix, pass.caretCharacters);
}

bool MurmurelleAppDelegate::offerTypo(const FieldPass& pass) {
    const bool typoAllowed = parts_.store.typoEnabled.get() && !EmojiExpander::disabledBundles().contains(pass.bundleID);
    std::optional<TypoSuggestion> candidate = typoCandidate(pass);
    if (!candidate && parts_.store.hideOnTypo.get() && typoAllowed &&
        typoDetector_.currentWordLooksSuspect(pass.prefix, pass.caretCharacters)) {
        currentTypo_.reset();
        hideAndDisarm();
        predictor_.cancel();
        lastPredictedPrefix_.reset();
        return true;
    }
    if (!candidate) {
        currentTypo_.reset();
        typoSettleKey_.reset();
        return false;
    }

    const std::string trailing = dropCharacters(pass.prefix, candidate->range.upperBound);
    if (trailing.empty()) {
        // The caret is right after the word: the user may still be typing it.
        const MonotonicTime now = parts_.clock.monotonicNow();
        std::string key = candidate->original + '\x01' + std::to_string(pass.caretCharacters);
        if (key != typoSettleKey_) {
            typoSettleKey_ = std::move(key);
            typoSettleSince_ = now;
        }
        if (!typoSettleSince_ || now - *typoSettleSince_ < typoSettleDelay) {
            if (currentTypo_) {
                hideAndDisarm();
                currentTypo_.reset();
            }
            return true;
        }
    }
    const bool sameAsBefore = currentTypo_ == candidate;
    currentTypo_ = candidate;
    currentTypoTrailing_ = trailing;
    predictor_.cancel();
    lastPredictedPrefix_.reset();
    if (!pass.caretRect) return true;
    // The same correction is drawn again when something hid it meanwhile (a commit, a stand-down):
    // the keys are armed only over a correction the user can see.
    if (!sameAsBefore) Log::info(LogModule::input, "typo_suggested");
    if (!sameAsBefore || !overlay_->isVisible())
        renderTypoSuggestion(*candidate, pass.prefix, *pass.caretRect, pass.text, pass.caretIndex, pass.font);
    else
        interceptor_->setActive(true);
    return true;
}

void MurmurelleAppDelegate::renderTypoSuggestion(const TypoSuggestion& typo, const std::string& prefix,
                                                 const Rect& caretRect, const std::string&, std::int64_t,
                                                 const std::optional<FontSpec>& font) {
    const auto location = static_cast<std::int64_t>(text::utf16Length(text::graphemePrefix(prefix, typo.range.lowerBound)));
    const auto length = static_cast<std::int64_t>(text::utf16Length(typo.original));
    hosts_.boundsForFocusedRange(
        location, length, weakFactory_.watch(),
        [this, typo, separator = dropCharacters(prefix, typo.range.upperBound), caretRect,
         font](std::optional<Rect> word) {
            // The correction went while the host answered (the user typed on, pressed Esc).
            if (currentTypo_ != typo) return;
            if (word && overlay_->isUsableWordRect(*word))
                overlay_->showCorrection(typo.original, typo.suggestion, *word, font);
            else
                overlay_->showCorrectionEstimated(typo.original, typo.suggestion, separator, caretRect, font);
            interceptor_->setActive(true);
        });
}

void MurmurelleAppDelegate::schedulePrediction(const FieldPass& pass) {
    if (lastPredictedPrefix_ == pass.prefix) return;
    // The wait runs from the last change of the text: a pass over the same text in the same field leaves
    // it running. The pending prediction carries that field's snapshot, so another field starts it again.
    PendingPrediction pending{pass.snapshot.pid, pass.snapshot.element, pass.prefix};
    if (pendingPrediction_ == pending && predictDebounceTask_.isArmed()) return;
    predictDebounceTask_.cancel();
    pendingPrediction_ = std::move(pending);
    predictDebounceTask_ =
        schedule(parts_.main, predictDebounce,
                 [weak = weak(), prefix = pass.prefix, context = screenContext_.prefix(),
                  instructions = CustomInstructions::current(parts_.store.defaults()), snapshot = pass.snapshot] {
                     auto self = weak.lock();
                     if (!self) return;
                     self->pendingPrediction_.reset();
                     if (self->lastPredictedPrefix_ == prefix) return;
                     self->lastPredictedPrefix_ = prefix;
                     self->predictor_.predict(prefix, context, instructions, snapshot);
                 });
}

void MurmurelleAppDelegate::render(const FieldPass& pass) {
    const std::string suggestion = predictor_.suggestion.get();
    const std::string predictedFor = predictor_.predictedForPrefix.get();
    if (!shouldRenderSuggestion(suggestion, predictedFor, pass.prefix) || !pass.caretRect) return hideAndDisarm();

    passTraces_.overlayShown(pass.prefix, suggestion);
    showAndArm(suggestion, pass);
    if (!rollingEnabled()) return;

    const std::string full = predictedFor + suggestion;
    const bool extendsAnchor =
        !ghostAnchorFull_.empty() && ghostAnchorBundle_ == pass.bundleID &&
        characters(predictedFor) >= characters(ghostAnchorBase_) &&
        (startsWithIgnoringCase(ghostAnchorFull_, predictedFor) || startsWithIgnoringCase(predictedFor, ghostAnchorFull_));
    if (extendsAnchor) {
        if (ghostAnchorFull_ == full) return;
        ghostAnchorFull_ = full;
    } else {
        if (ghostAnchorBase_ == predictedFor && ghostAnchorFull_ == full && ghostAnchorBundle_ == pass.bundleID) return;
        ghostAnchorBase_ = predictedFor;
        ghostAnchorFull_ = full;
        ghostAnchorBundle_ = pass.bundleID;
    }
    Log::info(LogModule::predictor, "ghost_anchor_set");
}

}  // namespace murmurelle
