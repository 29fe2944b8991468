/*
 * Looks for a ghost that can be shown before the model answers. routeInstant brings the prose
 * corpus up to date unless one was handed over, then takes one of two routes by the last character
 * of the tail. Inside a word it tries the history, the learned lexicon and the word completer;
 * elsewhere it tries a strong history match and then an exact one. Each candidate must reach a
 * score bar, and the first that does is returned. The shown ghost is neither read nor changed
 * here.
 */
#include "MurmurelleBase/WordRuns.h"
#include "MurmurelleCore/SuggestionPolicyEngine.h"

#include "MurmurelleCore/FilterText.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/PolicyText.h"
#include "MurmurelleCore/SuggestionPolicy.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/LearnedLexicon.h"
#include "MurmurelleTyping/WordCompleter.h"

namespace murmurelle {

using namespace policyText;
using Tuning = SuggestionPolicy::Tuning;

namespace {

// The score of an instant ghost of the given prior, or nothing when it stays under `bar`.
std::optional<Score> scoreAtLeast(const SuggestionPolicy& rules, float prior, std::string_view ghost,
                                  std::string_view userTail, float bar) {
    // The same product as for model text, with only the prior differing by source. A prior of 0.6,
    // a prefix fit of 1 and a length fit of 0.85 give 0.51, which passes a bar of 0.5 and fails
    // one of 0.55.
    const Score score{prior, rules.prefixFit(ghost, userTail), SuggestionPolicy::lengthFit(ghost)};
    if (score.value() < bar) return std::nullopt;
    return score;
}

std::int64_t characters(std::string_view text) {
    return static_cast<std::int64_t>(text::graphemeCount(text));
}

}  // namespace

// The history step shared by both routes and historyGoesOn. With `report` false it decides the
// same way but logs neither the hit nor the rejection.
std::optional<GhostUpdate> SuggestionPolicyEngine::corpusStep(std::string_view userTail, int minChars,
                                                              bool report) const {
    const auto match = prose_.strongMatch(userTail, minChars);
    if (!match) return std::nullopt;
    std::string ghost = SuggestionPolicy::capToWords(match->continuation, maxWords_);
    if (ghost.empty()) return std::nullopt;
    // Asked after the cap, so it judges the last word that would really be shown and not one that
    // was cut away.
    if (rules_.corpusContinuationIsLowQuality(ghost)) {
        if (report) Log::info(LogModule::predictor, "ghost_corpus_recall_rejected", characters(ghost));
        return std::nullopt;
    }
    // A strong match has a prior of its own; the exact match in afterWordRoute uses the general
    // history prior.
    const auto score = scoreAtLeast(rules_, Tuning::strongCorpusSourcePrior, ghost, userTail, Tuning::gateFloor);
    if (!score) return std::nullopt;
    if (report) Log::info(LogModule::predictor, "ghost_corpus_fastpath", match->matchedChars);
    return GhostUpdate{std::move(ghost), SuggestionSource::history, *score};
}

// The history is tried before `complete` is looked at, because an entry may go on past a whole
// word. The lexicon and the completer can only lengthen the word, so they run just for an
// unfinished one.
std::optional<GhostUpdate> SuggestionPolicyEngine::midWordRoute(std::string_view userTail,
                                                                const WordCompleter& wordCompleter,
                                                                const LearnedLexicon* lexicon) const {
    const std::string partial = std::string(wordRuns::trailingPartialWord(userTail));
    const bool complete =
        text::graphemeCount(partial) >= static_cast<std::size_t>(Tuning::midWordLLMMinCompleteWordChars) &&
        rules_.isValidWord(partial);
    if (auto ghost = corpusStep(userTail, Tuning::midWordCorpusMatchMinChars)) return ghost;
    // A whole word is left to the model: completing it would only guess at a longer one.
    if (complete) return std::nullopt;

    // The lexicon may be null. A completion that misses the gate does not end the search: the word
    // completer still gets its turn.
    if (lexicon) {
        const auto completion = lexicon->completion(partial);
        if (completion && !completion->empty()) {
            const float prior = Tuning::sourcePrior(SuggestionSource::learnedWord);
            if (const auto score = scoreAtLeast(rules_, prior, *completion, userTail, Tuning::gateFloor)) {
                Log::info(LogModule::predictor, "ghost_learned_word", characters(*completion));
                return GhostUpdate{*completion, SuggestionSource::learnedWord, *score};
            }
        }
    }

    if (Tuning::wordCompleterEnabledRuntime(environment_)) {
        const auto completion = wordCompleter.completion(userTail);
        // A completion of fewer than three characters is not offered.
        if (completion && text::graphemeCount(*completion) >= 3) {
            const float prior = Tuning::sourcePrior(SuggestionSource::wordComplete);
            const auto score = scoreAtLeast(rules_, prior, *completion, userTail, Tuning::gateFloor);
            if (!score) return std::nullopt;
            Log::info(LogModule::predictor, "ghost_word_complete", characters(*completion));
            return GhostUpdate{*completion, SuggestionSource::wordComplete, *score};
        }
    }
    return std::nullopt;
}

std::optional<GhostUpdate> SuggestionPolicyEngine::afterWordRoute(std::string_view userTail) const {
    const auto minChars = Tuning::strongCorpusMatchMinCharsRuntime(environment_);
    // The setting is a 64-bit number, so it is capped at 1 << 20 (1,048,576) before it is narrowed
    // to int; a larger one could not be relied on to fit.
    if (auto ghost = corpusStep(userTail, static_cast<int>(std::min<std::int64_t>(minChars, 1 << 20)))) return ghost;

    // The exact match runs only after whitespace or on an empty tail; a tail such as "oui," ends
    // the route here.
    if (!userTail.empty() && !text::isWhitespace(lastScalar(userTail))) return std::nullopt;
    const auto text = prose_.exactSubstringMatch(userTail);
    if (!text) return std::nullopt;
    std::string ghost = SuggestionPolicy::capToWords(*text, maxWords_);
    if (ghost.empty()) return std::nullopt;
    const float prior = Tuning::sourcePrior(SuggestionSource::history);
    // This weaker evidence is held to its own bar, read from the environment, in place of the gate
    // floor.
    const auto score = scoreAtLeast(rules_, prior, ghost, userTail, Tuning::afterSpaceL1BarRuntime(environment_));
    if (!score) return std::nullopt;
    Log::info(LogModule::predictor, "ghost_history_match", characters(ghost));
    return GhostUpdate{std::move(ghost), SuggestionSource::history, *score};
}

bool SuggestionPolicyEngine::historyGoesOn(std::string_view userTail,
                                           const std::vector<TypingHistoryEntry>& historySnapshot) {
    if (!proseHandedOver_) prose_.update(historySnapshot, EntrySource::prose);
    // The same minimum lengths as the two routes use, chosen by the same test on the last
    // character. Only the strong match is asked: the exact match, the lexicon and the completer
    // play no part in the answer.
    const int minChars =
        text::isLetter(lastScalar(userTail))
            ? Tuning::midWordCorpusMatchMinChars
            : static_cast<int>(std::min<std::int64_t>(Tuning::strongCorpusMatchMinCharsRuntime(environment_), 1 << 20));
    return corpusStep(userTail, minChars, false).has_value();
}

// Works on its own copy of the rules and touches no member of an engine, which is what lets it run
// off the main thread.
HistoryCorpus SuggestionPolicyEngine::proseCorpus(SuggestionPolicy rules,
                                                  const std::vector<TypingHistoryEntry>& historySnapshot,
                                                  const CancelToken& cancel) {
    HistoryCorpus corpus(std::move(rules));
    corpus.update(historySnapshot, EntrySource::prose, cancel);
    return corpus;
}

void SuggestionPolicyEngine::adoptProse(HistoryCorpus corpus) {
    MURMURELLE_CHECK_THREAD(thread_);
    prose_ = std::move(corpus);
    // Nothing sets the flag back, not even reset(). From here on the snapshots passed to
    // routeInstant and historyGoesOn are ignored, and new entries are found only once another
    // corpus is adopted.
    proseHandedOver_ = true;
}

std::optional<GhostUpdate> SuggestionPolicyEngine::routeInstant(std::string_view userTail,
                                                                const std::vector<TypingHistoryEntry>& historySnapshot,
                                                                const WordCompleter& wordCompleter,
                                                                const LearnedLexicon* lexicon) {
    // Only what the user typed: accepted suggestions would echo the model back to itself.
    if (!proseHandedOver_) prose_.update(historySnapshot, EntrySource::prose);
    // Only a letter counts as inside a word here. A tail that ends in a digit takes the other
    // route, although onLLMChunk treats it as mid-word.
    if (text::isLetter(lastScalar(userTail))) return midWordRoute(userTail, wordCompleter, lexicon);
    return afterWordRoute(userTail);
}

}  // namespace murmurelle
