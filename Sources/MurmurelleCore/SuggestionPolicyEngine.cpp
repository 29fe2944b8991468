/*
 * Judges streamed model text against the ghost on screen and keeps what is known of that ghost:
 * its text, source, score, tail and time of showing. onLLMChunk asks in turn whether the text
 * breaks the word being typed, whether its score passes the gate and whether it may replace the
 * shown ghost. It only proposes: the caller reports what it shows through applyGhost, and later
 * chunks are judged against that state. endLifecycle logs how the ghost ended and then clears it,
 * while reset clears it without a log.
 */
#include "MurmurelleCore/SuggestionPolicyEngine.h"
#include "MurmurelleBase/WordRuns.h"

#include "MurmurelleCore/FilterText.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/PolicyText.h"
#include "MurmurelleCore/SuggestionPolicy.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/Log.h"

#include <chrono>
#include <cstdio>

namespace murmurelle {

using namespace policyText;
using Tuning = SuggestionPolicy::Tuning;

namespace {

std::string twoDecimals(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
    return buffer;
}

std::int64_t characters(std::string_view text) {
    return static_cast<std::int64_t>(text::graphemeCount(text));
}

}  // namespace

SuggestionPolicyEngine::SuggestionPolicyEngine(int maxWords, SpellChecker& spellChecker, const Clock& clock,
                                               const Environment& environment)
    : maxWords_(maxWords), rules_(spellChecker), clock_(clock), environment_(environment), prose_(rules_) {}

// Only the source changes; text, score and time of showing stay. A relabelled ghost is then judged
// in replacesShownGhost by the rule for growing model text and no longer by the history rules.
void SuggestionPolicyEngine::beginPredict() {
    MURMURELLE_CHECK_THREAD(thread_);
    switch (currentSource_) {
        case SuggestionSource::history:
        case SuggestionSource::cache:
        case SuggestionSource::undoCache: currentSource_ = SuggestionSource::llm; break;
        case SuggestionSource::none:
        case SuggestionSource::wordComplete:
        case SuggestionSource::learnedWord:
        case SuggestionSource::llm: break;
    }
}

// Three ways in, tried in order: the typed word is long enough and valid, the chunk finishes it
// into a valid word, or the chunk opens with a blank after a word that is complete whatever its
// length.
bool SuggestionPolicyEngine::midWordAdmits(std::string_view chunk, std::string_view userTail) {
    const std::string partial = std::string(wordRuns::trailingPartialWord(userTail));
    const bool complete =
        text::graphemeCount(partial) >= static_cast<std::size_t>(Tuning::midWordLLMMinCompleteWordChars) &&
        rules_.isValidWord(partial);
    if (complete) return true;
    // The number logged is the length of the healed word: the typed part plus the letters the
    // chunk adds.
    if (rules_.healingMidWordAdmits(partial, chunk)) {
        Log::info(LogModule::predictor, "ghost_midword_healed",
                  characters(partial) + characters(OutputFilter::leadingPlainRun(chunk)));
        return true;
    }
    // A short word already whole (‘le’) may be followed by the next one.
    const bool startsNewWord = !chunk.empty() && (chunk.front() == ' ' || chunk.front() == '\t');
    return startsNewWord && rules_.defaultPartialWordIsComplete(userTail);
}

// Stale means the tail has grown since the ghost was computed and the new characters are not the
// start of the ghost. With the ghost "jour" computed for "bon", a tail of "bonj" leaves it fresh
// and "bonk" makes it stale. A tail that got shorter, or changed before its end, does not count as
// stale.
bool SuggestionPolicyEngine::shownGhostIsStale(std::string_view userTail) const {
    if (currentGhostTail_.empty()) return false;
    if (text::graphemeCount(currentGhostTail_) >= text::graphemeCount(userTail)) return false;
    if (!text::hasCanonicalPrefix(userTail, currentGhostTail_)) return false;
    const std::string_view typedSince = text::dropGraphemePrefix(userTail, text::graphemeCount(currentGhostTail_));
    return !lowercasedHasPrefix(currentGhost_, typedSince);
}

// Any one test is enough, so a chunk may replace the ghost with a lower score than the one held.
bool SuggestionPolicyEngine::replacesShownGhost(std::string_view chunk, std::string_view userTail, float value) const {
    const float held = currentScore_.value();
    const SuggestionSource source = currentSource_;
    if (value >= held * Tuning::replacementBar) return true;
    if (source == SuggestionSource::history) {
        // Besides the relative bar above, a history ghost also yields to a fixed gain in score.
        if (value >= held + Tuning::l2UpgradeDelta) return true;
        // The model agrees with a one- or two-letter history completion and says more.
        if (SuggestionPolicy::isMicroCorpusCompletion(currentGhost_, userTail) &&
            text::hasCanonicalPrefix(OutputFilter::leadingWordRun(chunk), OutputFilter::leadingWordRun(currentGhost_)))
            return true;
    }
    if (source == SuggestionSource::wordComplete && Tuning::midWordL2OverridesWordComplete) return true;
    // Each chunk is the whole text so far, so a longer one that starts with the shown ghost is the
    // same answer still growing. Without this test the ghost would stop growing whenever the
    // longer text scored under the bar.
    if (source == SuggestionSource::llm && text::graphemeCount(chunk) > text::graphemeCount(currentGhost_) &&
        text::hasCanonicalPrefix(chunk, currentGhost_))
        return true;
    return shownGhostIsStale(userTail);
}

std::optional<GhostUpdate> SuggestionPolicyEngine::onLLMChunk(std::string_view chunk, std::string_view userTail) {
    MURMURELLE_CHECK_THREAD(thread_);
    if (text::isLetterOrNumber(lastScalar(userTail)) && !midWordAdmits(chunk, userTail)) {
        Log::info(LogModule::predictor, "ghost_midword_llm_block", characters(chunk));
        lastGateReason_ = "midword_block";
        return std::nullopt;
    }

    // prefixFit can be 0, which makes the product 0 however strong the other factors are.
    const Score score{Tuning::sourcePrior(SuggestionSource::llm), rules_.prefixFit(chunk, userTail),
                      SuggestionPolicy::lengthFit(chunk)};
    const float value = score.value();
    if (value < Tuning::gateFloor) {
        // The log takes truncated hundredths while the gate reason is rounded: 0.186 is logged as
        // 18 and reads "0.19" in the reason.
        Log::info(LogModule::predictor, "ghost_gate_block",
                  static_cast<std::int64_t>(static_cast<double>(value) * 100.0));
        lastGateReason_ = "gate_block " + twoDecimals(value);
        return std::nullopt;
    }

    // With no ghost shown, the gate above is the only bar a chunk has to pass.
    if (!currentGhost_.empty()) {
        if (!replacesShownGhost(chunk, userTail, value)) {
            Log::info(LogModule::predictor, "ghost_keep_under_bar", characters(currentGhost_));
            lastGateReason_ = "keep_under_bar new=" + twoDecimals(value) +
                              " held=" + twoDecimals(currentScore_.value()) + "\u2190" +
                              std::string(tag(currentSource_));
            return std::nullopt;
        }
        // The window is in seconds. This only logs that the old ghost was displaced soon after it
        // appeared; the new one is still returned. It has to happen here, because applyGhost will
        // overwrite shownAt_.
        const std::chrono::duration<double> window(Tuning::parasiteWindow);
        if (shownAt_ && clock_.monotonicNow() - *shownAt_ < window)
            Log::info(LogModule::predictor, "ghost_classified_parasite", millisecondsShown());
    }

    lastGateReason_ = "shown";
    return GhostUpdate{std::string(chunk), SuggestionSource::llm, score};
}

void SuggestionPolicyEngine::applyGhost(std::string text, SuggestionSource source, Score score, std::string userTail) {
    MURMURELLE_CHECK_THREAD(thread_);
    // Read before currentSource_ is overwritten. It holds none when no ghost was up, and llm when
    // beginPredict had relabelled a history or cache ghost.
    lastReplacedSource_ = currentSource_;
    currentGhost_ = std::move(text);
    currentSource_ = source;
    currentScore_ = score;
    currentGhostTail_ = std::move(userTail);
    // Every call restarts the clock, so for a ghost that grows chunk by chunk the time counts from
    // the last piece applied.
    shownAt_ = clock_.monotonicNow();
}

std::int64_t SuggestionPolicyEngine::millisecondsShown() const {
    if (!shownAt_) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow() - *shownAt_).count();
}

void SuggestionPolicyEngine::endLifecycle(LifecycleEndReason reason) {
    MURMURELLE_CHECK_THREAD(thread_);
    // Since the ghost is forgotten at the end, a second call for the same ghost stops here and
    // each ending is logged at most once.
    if (currentGhost_.empty() || !shownAt_) return;
    const std::int64_t ms = millisecondsShown();
    using Kind = LifecycleEndReason::Kind;
    switch (reason.kind) {
        case Kind::acceptedPartial:
            // Logs the number of accepted chunks, where the other endings log milliseconds.
            Log::info(LogModule::predictor, "ghost_classified_acceptable", reason.chunks);
            break;
        case Kind::acceptedFull: Log::info(LogModule::predictor, "ghost_classified_correct", ms); break;
        case Kind::dismissedByEsc:
        case Kind::typedPastWithoutOverlap:
            // A ghost gone before it could be read says nothing about its use.
            if (ms >= Tuning::uselessMinVisibleMs) Log::info(LogModule::predictor, "ghost_classified_useless", ms);
            break;
        case Kind::typedDiverged:
            // Typing away from a ghost long after it appeared is ordinary typing, not a wrong ghost.
            if (ms <= Tuning::badMaxDivergeMs) Log::info(LogModule::predictor, "ghost_classified_bad", ms);
            break;
        case Kind::replacedByOther: Log::info(LogModule::predictor, "ghost_classified_parasite", ms); break;
        // These four endings log nothing, but the ghost is still forgotten below.
        case Kind::replacedByOtherStable:
        case Kind::modelSwap:
        case Kind::focusChange:
        case Kind::blocklist: break;
    }
    forgetGhost();
}

void SuggestionPolicyEngine::reset() {
    MURMURELLE_CHECK_THREAD(thread_);
    forgetGhost();
    lastReplacedSource_ = SuggestionSource::none;
}

// currentGhostTail_ keeps its old value. It is read only while a ghost is shown, and applyGhost
// sets text and tail together, so the old tail is never paired with a new ghost.
void SuggestionPolicyEngine::forgetGhost() {
    currentGhost_.clear();
    currentSource_ = SuggestionSource::none;
    currentScore_ = Score{};
    shownAt_.reset();
}

}  // namespace murmurelle
