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

std::string MurmurelleAppDelegate::shownGhost() const {
    // A ghost from the history carries what the user once typed, controls included.
    return OutputFilter::forHostField(partial_.inProgress() ? partial_.remainder : predictor_.suggestion.get());
}

bool MurmurelleAppDelegate::handleKey(const KeyCommandInterceptor::Press& press) {
    if (!currentTypo_ && shownGhost().empty()) return false;
    switch (press.key) {
    case Key::esc:
        return dismiss();
    case Key::commit:
        return replyCommit_.handleCommitKey();
    case Key::cycleTarget:
        return replyCommit_.handleCycleTargetKey();
    case Key::tab:
    case Key::acceptAll:
        break;
    }
    // Every write of the key goes into the field it was pressed in, read off the main thread; the
    // accept runs in the reply, on what is shown by then.
    hosts_.snapshot(weakFactory_.watch(), [this, press](std::optional<AXSnapshot> snapshot) {
        if (!acceptKey(press, snapshot.value_or(AXSnapshot{}))) replayKey(press);
    });
    return true;
}

bool MurmurelleAppDelegate::acceptKey(const KeyCommandInterceptor::Press& press, const AXSnapshot& snapshot) {
    const bool inProgress = partial_.inProgress();
    const std::string ghost = shownGhost();
    if (!currentTypo_ && ghost.empty()) return false;
    if (currentTypo_) return acceptTypo(snapshot);
    return press.key == Key::tab ? acceptNextChunk(ghost, inProgress, snapshot) : acceptAll(ghost, snapshot);
}

void MurmurelleAppDelegate::replayKey(const KeyCommandInterceptor::Press& press) {
    // The key was swallowed before we knew whether anything was shown: when the command finds nothing
    // to act on (the ghost went in the meantime), the host gets its key back.
    if (!interceptor_) return;
    Log::info(LogModule::input, "key_replayed");
    interceptor_->replay(press.event);
}

void MurmurelleAppDelegate::writeToHost(UniqueFunction<HostWrite()> write,
                                        UniqueFunction<void(MurmurelleAppDelegate&, HostWrite)> then) {
    // The main thread never waits for a host: the write and the reading after it run elsewhere.
    hosts_.write(
        weakFactory_.watch(), [write = std::move(write)](AXClient&) mutable { return write(); },
        [this, then = std::move(then)](HostWrite result) mutable { then(*this, std::move(result)); });
}

bool MurmurelleAppDelegate::acceptTypo(const AXSnapshot& snapshot) {
    const TypoSuggestion typo = *currentTypo_;
    const std::string expected = typo.original + currentTypoTrailing_;
    const std::int64_t deleteChars = characters(typo.original) + characters(currentTypoTrailing_);
    const std::string replacement = OutputFilter::forHostField(typo.suggestion) + currentTypoTrailing_;
    // The field is the one the key was pressed in, not whichever has the focus when the write runs.
    auto target = pressedField(snapshot);
    if (target) target->textBeforeCaret = expected;
    writeToHost(
        [&ax = parts_.axClient, target = std::move(target), deleteChars, replacement] {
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

bool MurmurelleAppDelegate::acceptNextChunk(const std::string& ghost, bool inProgress, const AXSnapshot& snapshot) {
    const std::optional<HostFieldTarget> target = pressedField(snapshot);
    const std::string prePrefix = target ? target->textBeforeCaret : std::string();
    const std::optional<std::string> bundleID = snapshot.bundleID;

    const std::string chunk = parts_.store.partialAcceptEnabled.get()
                                  ? ChunkSplitter::nextChunk(ghost, parts_.store.trailingSpaceOnPartial.get())
                                  : std::string();
    if (chunk.empty()) {
        // Nothing to cut (word-by-word off, an emoji, blanks): the ghost goes in whole.
        performFullAccept(ghost, target, bundleID);
        return true;
    }

    const std::string remainder(text::dropGraphemePrefix(ghost, text::graphemeCount(chunk)));
    const bool isLast = remainder.empty();
    if (inProgress) {
        partial_.soFar += chunk;
    } else {
        partial_.atPrefix = prePrefix;
        partial_.atBundleID = bundleID;
        partial_.soFar = chunk;
        partial_.chunks = 0;
        ++partial_.run;
    }
    ++partial_.chunks;
    const auto run = partial_.run;
    const auto reason = LifecycleEndReason::acceptedPartial(partial_.chunks);
    std::optional<PartialAcceptance> finished;
    if (!isLast) {
        // The next pass already shows the remainder while the chunk is on its way.
        partial_.remainder = remainder;
        predictor_.cancel(reason);
        lastPredictedPrefix_ = prePrefix + chunk;
    } else {
        extendGhostAnchorOnAccept(partial_.atPrefix + partial_.soFar, partial_.atBundleID);
        finished = partial_;
        partial_.end();
        standGhostDown(reason);
    }

    writeToHost(
        [&ax = parts_.axClient, chunk, isLast, target] {
            HostWrite result{target && ax.replaceTrailing(0, chunk, *target), std::nullopt};
            if (isLast) result.fieldText = ax.snapshot().text.value_or("");
            return result;
        },
        [chunk, run, finished = std::move(finished)](MurmurelleAppDelegate& self, HostWrite result) {
            if (result.fieldText) self.dismissedForText_ = *result.fieldText;
            // Writes land in order, so a failure of this accept is known before its last chunk lands.
            if (!result.written) {
                self.partial_.failedRun = run;
                return;
            }
            self.parts_.ledger.recordAccepted(characters(chunk) - 1);
            if (finished) self.recordPartialAcceptance(*finished);
        });
    Log::info(LogModule::input, "partial_accept");
    return true;
}

bool MurmurelleAppDelegate::acceptAll(const std::string& ghost, const AXSnapshot& snapshot) {
    // The chunks accepted before are in the text before the caret, which becomes the entry's context.
    partial_.end();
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
        [&ax = parts_.axClient, suggestion, target] {
            HostWrite result{target && ax.replaceTrailing(0, suggestion, *target), std::nullopt};
            result.fieldText = ax.snapshot().text.value_or("");
            return result;
        },
        [suggestion, prePrefix, bundleID, learnable](MurmurelleAppDelegate& self, HostWrite result) {
            self.dismissedForText_ = result.fieldText.value_or("");
            if (!result.written) return;
            self.parts_.ledger.recordAccepted(characters(suggestion) - 1);
            if (learnable) self.learning_.recordAcceptanceToHistoryIfAllowed(suggestion, prePrefix, bundleID);
        });
    // Does not wait for the write.
    parts_.main.post([weak = weakFactory_.weakPtr(), committed = prePrefix + suggestion, bundleID] {
        auto* self = weak.get();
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
    writeToHost([&ax = parts_.axClient] { return HostWrite{true, ax.snapshot().text.value_or("")}; },
                [](MurmurelleAppDelegate& self, HostWrite result) {
                    self.currentTypo_.reset();
                    self.dismissedForText_ = result.fieldText.value_or("");
                    if (self.partial_.inProgress()) {
                        self.recordPartialAcceptanceToHistoryIfAllowed();
                        self.partial_.end();
                    }
                    self.predictor_.cancel(LifecycleEndReason::of(LifecycleEndReason::Kind::dismissedByEsc));
                    self.predictor_.clearPredictCache();
                    self.clearGhostAnchor();
                    self.cancelRollingRefill();
                    self.lastPredictedPrefix_.reset();
                    self.hideAndDisarm();
                });
    return true;
}

void MurmurelleAppDelegate::standGhostDown(LifecycleEndReason reason) {
    predictor_.cancel(reason);
    lastPredictedPrefix_.reset();
    hideAndDisarm();
}

void MurmurelleAppDelegate::recordPartialAcceptance(const PartialAcceptance& accepted) {
    // A chunk the host refused never reached the field: learnt, it could come back as a suggestion.
    if (partial_.failedRun == accepted.run) return;
    learning_.recordPartialAcceptanceToHistoryIfAllowed({accepted.soFar, accepted.atPrefix, accepted.atBundleID});
}

void MurmurelleAppDelegate::recordPartialAcceptanceToHistoryIfAllowed() {
    recordPartialAcceptance(partial_);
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
