#pragma once

#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleCore/GhostUpdate.h"
#include "MurmurelleCore/HistoryCorpus.h"
#include "MurmurelleCore/LifecycleEndReason.h"
#include "MurmurelleCore/Score.h"
#include "MurmurelleCore/SuggestionPolicy.h"
#include "MurmurelleCore/SuggestionSource.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

class LearnedLexicon;
class WordCompleter;

// The predictor's memory of the shown ghost, and its judge of new ones. It finds instant ghosts in
// the history, decides for every piece of streamed model text whether it may be shown now (it must
// not break the word being typed, must pass the score gate, and must clearly beat the shown ghost
// unless that one has gone stale), and classifies in the event log how each shown ghost ended.
//
// Main thread only, like its predictor; it holds no lock. Times since a ghost appeared are measured
// on the clock's monotonic reading, so a change of the system clock cannot misclassify an ending.
class SuggestionPolicyEngine final {
public:
    // Its rules ask `spellChecker`, which outlives the engine.
    SuggestionPolicyEngine(int maxWords, SpellChecker& spellChecker, const Clock& clock,
                           const Environment& environment);

    // The rules the engine judges by, for the predictor's own scoring.
    const SuggestionPolicy& rules() const { return rules_; }

    // The word cap of instant ghosts; the predictor sets it with its own.
    void updateMaxWords(int maxWords) { maxWords_ = maxWords; }

    // At the start of every prediction, before routeInstant: a ghost carried over from the history
    // or a cache is judged from now on as the model's own.
    void beginPredict();

    // A ghost from the typed prose of the history, the learned lexicon or (with
    // MURMURELLE_WORDCOMPLETER set) the word completer, for showing before the model answers.
    // Changes nothing; the predictor reports what it shows with applyGhost.
    std::optional<GhostUpdate> routeInstant(std::string_view userTail,
                                            const std::vector<TypingHistoryEntry>& historySnapshot,
                                            const WordCompleter& wordCompleter, const LearnedLexicon* lexicon);

    // Whether the typed prose of the history goes on from `userTail` as the instant route would show
    // it. Changes nothing and logs nothing: the rolling refill asks it at every pass.
    bool historyGoesOn(std::string_view userTail, const std::vector<TypingHistoryEntry>& historySnapshot);

    // The typed prose of `historySnapshot` as the two calls above search it, made on any thread with a
    // copy of rules(): over a history of long texts that takes a few hundred milliseconds, which the main
    // thread must not spend. Once `cancel` is set it stops early, with a corpus of no use.
    static HistoryCorpus proseCorpus(SuggestionPolicy rules, const std::vector<TypingHistoryEntry>& historySnapshot,
                                     const CancelToken& cancel);
    // From now on the two calls above search `corpus` as it stands instead of making it again from the
    // snapshot they are given: its owner hands over each new one, made from the newest snapshot.
    void adoptProse(HistoryCorpus corpus);

    // The whole model text so far (not a delta): the ghost to show, or nothing. Writes only
    // lastGateReason(); the predictor reports what it shows with applyGhost.
    std::optional<GhostUpdate> onLLMChunk(std::string_view chunk, std::string_view userTail);

    // The predictor shows `text`, with the tail it was computed for.
    void applyGhost(std::string text, SuggestionSource source, Score score, std::string userTail);

    // The shown ghost ended: logs how, then forgets the ghost. Nothing at all when none is shown.
    void endLifecycle(LifecycleEndReason reason);
    // Forgets the shown ghost and what it replaced, without logging.
    void reset();

    const std::string& currentGhost() const { return currentGhost_; }
    SuggestionSource currentSource() const { return currentSource_; }
    const Score& currentScore() const { return currentScore_; }
    const std::optional<MonotonicTime>& shownAt() const { return shownAt_; }
    SuggestionSource lastReplacedSource() const { return lastReplacedSource_; }
    // "shown", "midword_block", "gate_block 0.18" or "keep_under_bar new=0.60 held=0.70←cache".
    const std::string& lastGateReason() const { return lastGateReason_; }

private:
    std::optional<GhostUpdate> corpusStep(std::string_view userTail, int minChars, bool report = true) const;
    std::optional<GhostUpdate> midWordRoute(std::string_view userTail, const WordCompleter& wordCompleter,
                                            const LearnedLexicon* lexicon) const;
    std::optional<GhostUpdate> afterWordRoute(std::string_view userTail) const;
    bool midWordAdmits(std::string_view chunk, std::string_view userTail);
    bool replacesShownGhost(std::string_view chunk, std::string_view userTail, float value) const;
    bool shownGhostIsStale(std::string_view userTail) const;
    // Back to no ghost; the tail, the gate reason and what the ghost replaced stay.
    void forgetGhost();
    // Whole milliseconds since the ghost appeared, truncated.
    std::int64_t millisecondsShown() const;

    std::string currentGhost_;
    SuggestionSource currentSource_ = SuggestionSource::none;
    Score currentScore_;
    std::optional<MonotonicTime> shownAt_;
    SuggestionSource lastReplacedSource_ = SuggestionSource::none;
    std::string currentGhostTail_;
    std::string lastGateReason_;
    int maxWords_;

    SuggestionPolicy rules_;
    const Clock& clock_;
    const Environment& environment_;
    HistoryCorpus prose_;  // the prose entries of the last snapshot, kept across keystrokes
    bool proseHandedOver_ = false;
    ThreadChecker thread_;
};

}  // namespace murmurelle
