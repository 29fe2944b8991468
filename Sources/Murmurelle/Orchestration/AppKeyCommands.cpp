#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"
#include "MurmurelleLog/Log.h"
#include "MurmurelleTyping/ChunkSplitter.h"

namespace murmurelle {

namespace {

using Key = KeyCommandInterceptor::Key;

std::int64_t characters(std::string_view text) { return static_cast<std::int64_t>(text::graphemeCount(text)); }

// The field the key was pressed in, with the text before its caret clamped to whole characters of the
// text as the pass clamps it (a host may report the caret past the end). Every write of the key goes
// into this field only: the focus may move before the write runs.
std::optional<HostFieldTarget> pressedField(const AXSnapshot& snapshot) {
    if (!snapshot.pid || !snapshot.element || !snapshot.text || !snapshot.caretIndex) return std::nullopt;
    return HostFieldTarget{*snapshot.pid, *snapshot.element,
                           std::string(text::prefixBeforeUtf16Caret(*snapshot.text, *snapshot.caretIndex))};
}

}  // namespace

bool MurmurelleAppDelegate::handleKey(const KeyCommandInterceptor::Press& press) {
    const bool inProgress = !partialRemainder_.empty();
    // A ghost from the history carries what the user once typed, controls included.
    const std::string ghost = OutputFilter::forHostField(inProgress ? partialRemainder_ : predictor_.suggestion.get());
    if (!currentTypo_ && ghost.empty()) return false;
    switch (press.key) {
    case Key::tab:
        return currentTypo_ ? acceptTypo() : acceptNextChunk(ghost, inProgress);
    case Key::acceptAll:
        return currentTypo_ ? acceptTypo() : acceptAll(ghost);
    case Key::esc:
        return dismiss();
    case Key::commit:
        return handleCommitKey();
    case Key::cycleTarget:
        return handleCycleTargetKey();
    }
    return false;
}

Executor& MurmurelleAppDelegate::hostWrites() { return parts_.background; }

void MurmurelleAppDelegate::writeToHost(UniqueFunction<HostWrite()> write,
                                        UniqueFunction<void(MurmurelleAppDelegate&, HostWrite)> then) {
    // The main thread never waits for a host: the write and the reading after it run elsewhere.
    hostWrites().post([weak = weak(), &main = main_, write = std::move(write), then = std::move(then)]() mutable {
        main.post([weak, result = write(), then = std::move(then)]() mutable {
            if (auto self = weak.lock()) then(*self, std::move(result));
        });
    });
}

bool MurmurelleAppDelegate::acceptTypo() {
    const TypoSuggestion typo = *currentTypo_;
    const std::string expected = typo.original + currentTypoTrailing_;
    const std::int64_t deleteChars = characters(typo.original) + characters(currentTypoTrailing_);
    const std::string replacement = OutputFilter::forHostField(typo.suggestion) + currentTypoTrailing_;
    // The field is the one the key was pressed in, not whichever has the focus when the write runs.
    auto target = pressedField(axClient_.snapshot());
    if (target) target->textBeforeCaret = expected;
    writeToHost(
        [&ax = axClient_, target = std::move(target), deleteChars, replacement] {
            // The user may have typed since the pass found the typo: the Backspaces go out only while
            // the field still ends with the misspelt word and what followed it.
            if (!target) return HostWrite{};
            return HostWrite{ax.replaceTrailing(deleteChars, replacement, *target), std::nullopt};
        },
        [](MurmurelleAppDelegate& self, HostWrite result) {
            self.currentTypo_.reset();
            self.standGhostDown(LifecycleEndReason::of(LifecycleEndReason::Kind::focusChange));
            if (result.written) Log::info(LogModule::input, "typo_accepted");
        });
    return true;
}

bool MurmurelleAppDelegate::acceptNextChunk(const std::string& ghost, bool inProgress) {
    const AXSnapshot snapshot = axClient_.snapshot();
    const std::optional<HostFieldTarget> target = pressedField(snapshot);
    const std::string prePrefix = target ? target->textBeforeCaret : std::string();
    const std::optional<std::string> bundleID = snapshot.bundleID;

    const std::string chunk = store_.partialAcceptEnabled.get()
                                  ? ChunkSplitter::nextChunk(ghost, store_.trailingSpaceOnPartial.get())
                                  : std::string();
    if (chunk.empty()) {
        // Nothing to cut (word-by-word off, an emoji, blanks): the ghost goes in whole.
        performFullAccept(ghost, target, bundleID);
        return true;
    }

    const std::string remainder(text::dropGraphemePrefix(ghost, text::graphemeCount(chunk)));
    const bool isLast = remainder.empty();
    if (inProgress) {
        partialAcceptedSoFar_ += chunk;
    } else {
        partialAcceptedAtPrefix_ = prePrefix;
        partialAcceptedAtBundleID_ = bundleID;
        partialAcceptedSoFar_ = chunk;
        partialAcceptedChunks_ = 0;
        ++partialAcceptRun_;
    }
    ++partialAcceptedChunks_;
    const auto run = partialAcceptRun_;
    const auto reason = LifecycleEndReason::acceptedPartial(partialAcceptedChunks_);
    std::optional<PartialAcceptance> finished;
    if (!isLast) {
        // The next pass already shows the remainder while the chunk is on its way.
        partialRemainder_ = remainder;
        predictor_.cancel(reason);
        lastPredictedPrefix_ = prePrefix + chunk;
    } else {
        extendGhostAnchorOnAccept(partialAcceptedAtPrefix_ + partialAcceptedSoFar_, partialAcceptedAtBundleID_);
        finished = PartialAcceptance{partialAcceptedSoFar_, partialAcceptedAtPrefix_, partialAcceptedAtBundleID_, run};
        clearPartialAcceptance();
        standGhostDown(reason);
    }

    writeToHost(
        [&ax = axClient_, chunk, isLast, target] {
            HostWrite result{target && ax.replaceTrailing(0, chunk, *target), std::nullopt};
            if (isLast) result.fieldText = ax.snapshot().text.value_or("");
            return result;
        },
        [chunk, run, finished = std::move(finished)](MurmurelleAppDelegate& self, HostWrite result) {
            if (result.fieldText) self.dismissedForText_ = *result.fieldText;
            // Writes land in order, so a failure of this accept is known before its last chunk lands.
            if (!result.written) {
                self.failedPartialAcceptRun_ = run;
                return;
            }
            self.ledger_.recordAccepted(characters(chunk) - 1);
            if (finished) self.recordPartialAcceptance(*finished);
        });
    Log::info(LogModule::input, "partial_accept");
    return true;
}

bool MurmurelleAppDelegate::acceptAll(const std::string& ghost) {
    const AXSnapshot snapshot = axClient_.snapshot();
    // The chunks accepted before are in the text before the caret, which becomes the entry's context.
    clearPartialAcceptance();
    Log::info(LogModule::input, "ghost_accepted_full");
    return performFullAccept(ghost, pressedField(snapshot), snapshot.bundleID);
}

bool MurmurelleAppDelegate::performFullAccept(const std::string& suggestion,
                                              const std::optional<HostFieldTarget>& target,
                                              const std::optional<std::string>& bundleID) {
    const std::string prePrefix = target ? target->textBeforeCaret : std::string();
    // A dictionary completion is never learnt; the stand-down below resets the source before the
    // write's answer comes back, so it is read now.
    const bool learnable = predictor_.suggestionSource.get() != SuggestionSource::wordComplete;
    writeToHost(
        [&ax = axClient_, suggestion, target] {
            HostWrite result{target && ax.replaceTrailing(0, suggestion, *target), std::nullopt};
            result.fieldText = ax.snapshot().text.value_or("");
            return result;
        },
        [suggestion, prePrefix, bundleID, learnable](MurmurelleAppDelegate& self, HostWrite result) {
            self.dismissedForText_ = result.fieldText.value_or("");
            if (!result.written) return;
            self.ledger_.recordAccepted(characters(suggestion) - 1);
            if (learnable) self.recordAcceptanceToHistoryIfAllowed(suggestion, prePrefix, bundleID);
        });
    // Does not wait for the write.
    main_.post([weak = weak(), committed = prePrefix + suggestion, bundleID] {
        auto self = weak.lock();
        if (!self) return;
        self->extendGhostAnchorOnAccept(committed, bundleID);
        self->standGhostDown(LifecycleEndReason::of(LifecycleEndReason::Kind::acceptedFull));
    });
    return true;
}

bool MurmurelleAppDelegate::dismiss() {
    if (currentTypo_) {
        typoDetector_.ignore(currentTypo_->original);
        Log::info(LogModule::input, "typo_ignored");
    }
    writeToHost([&ax = axClient_] { return HostWrite{true, ax.snapshot().text.value_or("")}; },
                [](MurmurelleAppDelegate& self, HostWrite result) {
                    self.currentTypo_.reset();
                    self.dismissedForText_ = result.fieldText.value_or("");
                    if (!self.partialRemainder_.empty()) {
                        self.recordPartialAcceptanceToHistoryIfAllowed();
                        self.clearPartialAcceptance();
                    }
                    self.predictor_.cancel(LifecycleEndReason::of(LifecycleEndReason::Kind::dismissedByEsc));
                    self.predictor_.clearPredictCache();
                    self.clearGhostAnchor();
                    self.cancelRollingRefill();
                    self.lastPredictedPrefix_.reset();
                    if (self.overlay_) self.overlay_->hide();
                    if (self.interceptor_) self.interceptor_->setActive(false);
                });
    return true;
}

void MurmurelleAppDelegate::standGhostDown(LifecycleEndReason reason) {
    predictor_.cancel(reason);
    lastPredictedPrefix_.reset();
    if (overlay_) overlay_->hide();
    if (interceptor_) interceptor_->setActive(false);
}

void MurmurelleAppDelegate::clearPartialAcceptance() {
    // Whatever is accepted from now on is another accept: a refusal of this one's writes says nothing of it.
    ++partialAcceptRun_;
    partialRemainder_.clear();
    partialAcceptedSoFar_.clear();
    partialAcceptedAtPrefix_.clear();
    partialAcceptedAtBundleID_.reset();
}

void MurmurelleAppDelegate::recordPartialAcceptance(const PartialAcceptance& accepted) {
    // The recording reads the word-by-word fields, which were cleared when the last chunk went out;
    // they hold the finished accept again for the length of the call.
    PartialAcceptance now{partialAcceptedSoFar_, partialAcceptedAtPrefix_, partialAcceptedAtBundleID_,
                          partialAcceptRun_};
    partialAcceptedSoFar_ = accepted.soFar;
    partialAcceptedAtPrefix_ = accepted.atPrefix;
    partialAcceptedAtBundleID_ = accepted.atBundleID;
    partialAcceptRun_ = accepted.run;
    recordPartialAcceptanceToHistoryIfAllowed();
    partialAcceptedSoFar_ = std::move(now.soFar);
    partialAcceptedAtPrefix_ = std::move(now.atPrefix);
    partialAcceptedAtBundleID_ = std::move(now.atBundleID);
    partialAcceptRun_ = now.run;
}

void MurmurelleAppDelegate::extendGhostAnchorOnAccept(const std::string& committedFullText,
                                                      const std::optional<std::string>& bundleID) {
    if (!SuggestionPolicy::Tuning::midWordGhostRollingEnabled(parts_.environment)) return;
    if (ghostAnchorFull_.empty() || !bundleID || *bundleID != ghostAnchorBundle_) return;
    if (!text::lowercased(committedFullText).starts_with(text::lowercased(ghostAnchorBase_))) return;
    if (text::graphemeCount(committedFullText) < text::graphemeCount(ghostAnchorBase_)) return;
    ghostAnchorFull_ = committedFullText;
}

}  // namespace murmurelle
