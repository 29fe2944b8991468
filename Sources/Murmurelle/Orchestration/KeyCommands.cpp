#include "Murmurelle/Orchestration/KeyCommands.h"

#include "Murmurelle/Orchestration/GhostFollowing.h"
#include "Murmurelle/Orchestration/PersonalLearning.h"
#include "Murmurelle/Orchestration/PredictorViewModel.h"
#include "Murmurelle/Orchestration/ReplyCommit.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"
#include "MurmurelleLog/Log.h"
#include "MurmurelleTyping/ChunkSplitter.h"

#include <algorithm>

namespace murmurelle {

namespace {

using Key = KeyInterceptor::Key;

std::int64_t characters(std::string_view text) {
    return static_cast<std::int64_t>(text::graphemeCount(text));
}

EventName refusedKeyEvent(Key key) {
    switch (key) {
        case Key::tab: return "key_grab_refused_tab";
        case Key::esc: return "key_grab_refused_esc";
        case Key::acceptAll: return "key_grab_refused_accept_all";
        case Key::commit: return "key_grab_refused_commit";
        case Key::cycleTarget: return "key_grab_refused_cycle_target";
    }
    return "key_grab_refused";
}

// The field the key was pressed in, with the text before its caret clamped to whole characters of the
// text as the pass clamps it (a host may report the caret past the end). Every write of the key goes
// into this field only: the focus may move before the write runs.
std::optional<HostFieldTarget> pressedField(const AXSnapshot& snapshot) {
    if (!snapshot.pid || !snapshot.element || !snapshot.text || !snapshot.caretIndex) return std::nullopt;
    return HostFieldTarget{*snapshot.pid, *snapshot.element,
                           std::string(text::prefixBeforeUtf16Caret(*snapshot.text, *snapshot.caretIndex))};
}

}  // namespace

KeyCommands::KeyCommands(Executor& main, PreferencesStore& store, UsageLedger& ledger, AsyncAXClient& hosts,
                         PredictorViewModel& predictor, GhostFollowing& ghost, ReplyCommit& replyCommit,
                         PersonalLearning& learning, MakeInterceptor makeInterceptor)
    : main_(main),
      store_(store),
      ledger_(ledger),
      hosts_(hosts),
      predictor_(predictor),
      ghost_(ghost),
      replyCommit_(replyCommit),
      learning_(learning),
      makeInterceptor_(std::move(makeInterceptor)) {}

void KeyCommands::install() {
    MURMURELLE_CHECK_THREAD(thread_);
    // The handler runs on the tap's thread: it only posts the key. The part is looked at, and may
    // end, on the main thread alone.
    interceptor_ = makeInterceptor_([weak = weakFactory_.weakPtr(), &main = main_](const KeyInterceptor::Press& press) {
        // Only a hint here, but a program on its way out takes no more keys from the host.
        if (!weak.maybeValid()) return false;
        main.post(bindWeak(&KeyCommands::runKey, weak, press));
        return true;
    });
    interceptor_->setRefusalNotice(
        [weak = weakFactory_.weakPtr(), &main = main_] { main.post(bindWeak(&KeyCommands::noteRefusedKeys, weak)); });
    installKeyInterceptor(*interceptor_);
    bindKeys();
}

void KeyCommands::runKey(const KeyInterceptor::Press& press) {
    if (!handleKey(press)) replayKey(press);
}

// A key the desktop gives another program is dead to us: say so once, where the user looks for it.
void KeyCommands::noteRefusedKeys() {
    MURMURELLE_CHECK_THREAD(thread_);
    auto refused = interceptor_->refusedKeys();
    for (const auto& refusal : refused) {
        const auto& before = refusedKeys_.get();
        if (std::find(before.begin(), before.end(), refusal) != before.end()) continue;
        Log::warn(LogModule::input, refusedKeyEvent(refusal.key));
    }
    refusedKeys_.set(std::move(refused));
}

void KeyCommands::bindKeys() {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!interceptor_) return;
    interceptor_->setAcceptAllKey(store_.acceptAllKey.get());
    interceptor_->setCommitKey(store_.commitKey.get());
    interceptor_->setTargetCycleKey(store_.targetCycleKey.get());
}

bool KeyCommands::handleKey(const KeyInterceptor::Press& press) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (!ghost_.currentTypo() && ghost_.shownGhost().empty()) return false;
    switch (press.key) {
        case Key::esc: return dismiss();
        case Key::commit: return replyCommit_.handleCommitKey();
        case Key::cycleTarget: return replyCommit_.handleCycleTargetKey();
        case Key::tab:
        case Key::acceptAll: break;
    }
    // Every write of the key goes into the field it was pressed in, read off the main thread; the
    // accept runs in the reply, on what is shown by then. That field is the one the ghost was drawn
    // for: a slow host answers the read after the user may have clicked into another one.
    hosts_.snapshot(weakFactory_.watch(),
                    [this, press, pressedIn = ghost_.followedField()](std::optional<AXSnapshot> snapshot) {
                        const AXSnapshot read = snapshot.value_or(AXSnapshot{});
                        if (pressedIn && !(read.pid == pressedIn->pid && read.element == pressedIn->element))
                            return acceptFailed(WriteOutcome::fieldChanged, press);
                        if (!acceptKey(press, read)) replayKey(press);
                    });
    return true;
}

bool KeyCommands::acceptKey(const KeyInterceptor::Press& press, const AXSnapshot& snapshot) {
    const bool inProgress = ghost_.partial().inProgress();
    const std::string ghost = ghost_.shownGhost();
    if (!ghost_.currentTypo() && ghost.empty()) return false;
    if (ghost_.currentTypo()) return acceptTypo(snapshot, press.hold);
    return press.key == Key::tab ? acceptNextChunk(press, ghost, inProgress, snapshot)
                                 : acceptAll(press, ghost, snapshot);
}

void KeyCommands::replayKey(const KeyInterceptor::Press& press) {
    // The key was swallowed before we knew whether anything was shown: when the command finds nothing
    // to act on (the ghost went in the meantime), the host gets its key back.
    // The keys typed after it go to the host first: the replay would wait behind them.
    press.hold.release();
    if (!interceptor_) return;
    Log::info(LogModule::input, "key_replayed");
    interceptor_->replay(press.event);
}

void KeyCommands::writeTrailing(std::int64_t deleteChars, std::string text,
                                const std::optional<HostFieldTarget>& target, const KeyboardHold& hold,
                                UniqueFunction<void(bool)> done) {
    // The main thread never waits for a host: the write runs on the client's queue.
    if (target)
        return hosts_.replaceTrailing(deleteChars, std::move(text), *target, hold, weakFactory_.watch(),
                                      std::move(done));
    // No field to write into: the answer still comes in a later task, as a host's would.
    main_.post(guarded(weakFactory_.watch(), [done = std::move(done)]() mutable { done(false); }));
}

void KeyCommands::writeAtCaret(std::string text, const std::optional<HostFieldTarget>& target,
                               const KeyInterceptor::Press& press, UniqueFunction<void(bool)> done) {
    if (!target) return writeTrailing(0, std::move(text), target, press.hold, std::move(done));
    hosts_.insertAtCaret(std::move(text), *target, press.hold, weakFactory_.watch(),
                         [this, press, done = std::move(done)](WriteOutcome outcome) mutable {
                             if (outcome != WriteOutcome::written) acceptFailed(outcome, press);
                             done(outcome == WriteOutcome::written);
                         });
}

void KeyCommands::acceptFailed(WriteOutcome outcome, const KeyInterceptor::Press& press) {
    // What is shown no longer follows the field: the ghost goes, and what was accepted of it with it.
    ghost_.partial().end();
    ghost_.standDown(LifecycleEndReason::of(LifecycleEndReason::Kind::focusChange));
    if (outcome == WriteOutcome::fieldChanged) {
        // The key was pressed in a field the user has left: it goes nowhere, least of all where the
        // focus is now.
        Log::warn(LogModule::input, "accept_field_changed");
        return;
    }
    if (outcome == WriteOutcome::unconfirmed) {
        // Sent to a host late to answer, which may yet show it: the key would be one write too many.
        Log::warn(LogModule::input, "accept_write_unconfirmed");
        return;
    }
    // The field is still the user's, and takes neither our text nor our keys: it gets its own key.
    Log::warn(LogModule::input, "accept_write_refused");
    replayKey(press);
}

bool KeyCommands::acceptTypo(const AXSnapshot& snapshot, const KeyboardHold& hold) {
    const TypoSuggestion typo = *ghost_.currentTypo();
    const std::string& trailing = ghost_.currentTypoTrailing();
    const std::string expected = typo.original + trailing;
    const std::int64_t deleteChars = characters(typo.original) + characters(trailing);
    const std::string replacement = OutputFilter::forHostField(typo.suggestion) + trailing;
    // The field is the one the key was pressed in, not whichever has the focus when the write runs.
    auto target = pressedField(snapshot);
    if (target) target->textBeforeCaret = expected;
    // The user may have typed since the pass found the typo: the Backspaces go out only while the
    // field still ends with the misspelt word and what followed it.
    writeTrailing(deleteChars, replacement, target, hold, [this](bool written) {
        ghost_.clearTypo();
        ghost_.standDown(LifecycleEndReason::of(LifecycleEndReason::Kind::focusChange));
        if (written) Log::info(LogModule::input, "typo_accepted");
    });
    return true;
}

bool KeyCommands::acceptNextChunk(const KeyInterceptor::Press& press, const std::string& ghost, bool inProgress,
                                  const AXSnapshot& snapshot) {
    const std::optional<HostFieldTarget> target = pressedField(snapshot);
    const std::string prePrefix = target ? target->textBeforeCaret : std::string();
    const std::optional<std::string> bundleID = snapshot.bundleID;

    PartialAcceptance& partial = ghost_.partial();
    const std::string chunk = store_.partialAcceptEnabled.get()
                                  ? ChunkSplitter::nextChunk(ghost, store_.trailingSpaceOnPartial.get())
                                  : std::string();
    if (chunk.empty()) {
        // Nothing to cut (word-by-word off, an emoji, blanks): the ghost goes in whole.
        performFullAccept(ghost, target, bundleID, press);
        return true;
    }

    const std::string remainder(text::dropGraphemePrefix(ghost, text::graphemeCount(chunk)));
    const bool isLast = remainder.empty();
    if (inProgress) {
        partial.soFar += chunk;
    } else {
        partial.atPrefix = prePrefix;
        partial.atBundleID = bundleID;
        partial.soFar = chunk;
        partial.chunks = 0;
        ++partial.run;
    }
    ++partial.chunks;
    const auto run = partial.run;
    const auto reason = LifecycleEndReason::acceptedPartial(partial.chunks);
    std::optional<PartialAcceptance> finished;
    if (!isLast) {
        // The remainder shows at once where the chunk will end; the first read after the write
        // places it again.
        partial.remainder = remainder;
        predictor_.cancel(reason);
        ghost_.notePredictedFor(prePrefix + chunk);
        ghost_.showRemainderAfter(chunk);
    } else {
        ghost_.extendAnchorOnAccept(partial.atPrefix + partial.soFar, partial.atBundleID);
        finished = partial;
        partial.end();
        ghost_.standDown(reason);
    }

    writeAtCaret(chunk, target, press, [this, chunk, run, finished = std::move(finished)](bool written) {
        // Writes land in order, so a failure of this accept is known before its last chunk lands.
        if (!written) {
            ghost_.partial().failedRun = run;
            return;
        }
        ledger_.recordAccepted(characters(chunk) - 1);
        if (finished) ghost_.recordPartialAcceptance(*finished);
    });
    if (isLast)
        hosts_.fieldTextAfterWrites(weakFactory_.watch(),
                                    [this](std::string text) { ghost_.dismissText(std::move(text)); });
    Log::info(LogModule::input, "partial_accept");
    return true;
}

bool KeyCommands::acceptAll(const KeyInterceptor::Press& press, const std::string& ghost, const AXSnapshot& snapshot) {
    // The chunks accepted before are in the text before the caret, which becomes the entry's context.
    ghost_.partial().end();
    Log::info(LogModule::input, "ghost_accepted_full");
    return performFullAccept(ghost, pressedField(snapshot), snapshot.bundleID, press);
}

bool KeyCommands::performFullAccept(const std::string& suggestion, const std::optional<HostFieldTarget>& target,
                                    const std::optional<std::string>& bundleID, const KeyInterceptor::Press& press) {
    const std::string prePrefix = target ? target->textBeforeCaret : std::string();
    // A dictionary completion is never learnt; the stand-down below resets the source before the
    // write's answer comes back, so it is read now.
    const bool learnable = predictor_.suggestionSource.get() != SuggestionSource::wordComplete;
    writeAtCaret(suggestion, target, press, [this, suggestion, prePrefix, bundleID, learnable](bool written) {
        if (!written) return;
        ledger_.recordAccepted(characters(suggestion) - 1);
        if (learnable) learning_.recordAcceptanceToHistoryIfAllowed(suggestion, prePrefix, bundleID);
    });
    hosts_.fieldTextAfterWrites(weakFactory_.watch(),
                                [this](std::string text) { ghost_.dismissText(std::move(text)); });
    // Does not wait for the write.
    main_.post(
        bindWeak(&KeyCommands::standDownAfterFullAccept, weakFactory_.weakPtr(), prePrefix + suggestion, bundleID));
    return true;
}

void KeyCommands::standDownAfterFullAccept(const std::string& committed, const std::optional<std::string>& bundleID) {
    ghost_.extendAnchorOnAccept(committed, bundleID);
    ghost_.standDown(LifecycleEndReason::of(LifecycleEndReason::Kind::acceptedFull));
}

bool KeyCommands::dismiss() {
    ghost_.ignoreTypo();
    // The text is read once the accepts' writes landed: it is the text Esc dismissed.
    hosts_.fieldTextAfterWrites(weakFactory_.watch(), [this](std::string text) { ghost_.dismiss(std::move(text)); });
    return true;
}

}  // namespace murmurelle
