#pragma once

#include "MurmurelleCore/Score.h"
#include "MurmurelleCore/SuggestionSource.h"

#include "MurmurelleBase/Environment.h"
#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

class SpellChecker;

// The suggestion policy's rules: how a ghost scores, the instant ghosts found in the history, the
// text rules the predictor and the runtime share, and the decisions on partial words. It remembers
// nothing but the spell checker it is made with; the engine that remembers the shown ghost is
// SuggestionPolicyEngine. The rules that need no spelling are static.
//
// Every validity test here asks that spell checker, French then English; a language it has no
// dictionary for accepts every word. Any thread may call these functions; the checker outlives the
// policy and every copy of it.
class SuggestionPolicy {
public:
    explicit SuggestionPolicy(SpellChecker& spellChecker) : spellChecker_(&spellChecker) {}

    struct Tuning;               // MurmurelleCore/SuggestionPolicyTuning.h
    struct MidWordFastDecision;  // MurmurelleCore/MidWordFastDecision.h

    // Whether the sampled branches agree enough on a word to show it, and on which.
    struct MidWordBranchVerdict {
        bool show = false;
        std::string word;
        double agreement = 0;

        bool operator==(const MidWordBranchVerdict&) const = default;
    };

    // A history entry that continues the typed text: the continuation and how much of the typed text
    // it covered, in characters.
    struct CorpusMatch {
        std::string continuation;
        int matchedChars = 0;

        bool operator==(const CorpusMatch&) const = default;
    };

    using PartialWordTest = std::function<bool(std::string_view text)>;

    // Whether French or English accepts the word (blank text passes).
    bool isValidWord(std::string_view word) const;

    // Scoring.
    Score score(SuggestionSource source, std::string_view ghost, std::string_view userTail) const;
    // 1 when the ghost's first character can follow the end of the tail, else 0. After a letter, a
    // ghost that starts a new word needs the typed word to be complete: `partialWordIsComplete`
    // decides, defaultPartialWordIsComplete when it is empty.
    float prefixFit(std::string_view ghost, std::string_view userTail,
                    const PartialWordTest& partialWordIsComplete = {}) const;
    // The fit of the ghost's number of words (Tuning::lengthFitByWordCount).
    static float lengthFit(std::string_view ghost);
    // Whether the word the text ends with is a valid word; false when it ends with no word character.
    bool defaultPartialWordIsComplete(std::string_view text) const;

    // The history's texts.
    // The text an entry records: the context before and what followed it, with a space between them
    // unless the entry says, or the spelling shows, that the second finishes a word the first began.
    std::string joinHistory(std::string_view before, std::string_view accepted,
                            std::optional<bool> midWordContinuation = std::nullopt) const;
    // The entry that repeats the longest end of the tail (at least `minChars` of its last 120
    // characters) and goes on after it; the earlier entry on equal lengths.
    std::optional<CorpusMatch> strongCorpusMatch(std::string_view userTail,
                                                 const std::vector<TypingHistoryEntry>& snapshot, int minChars) const;
    // What follows the last 40 characters of the tail (6 at least) in the first entry that holds them.
    std::optional<std::string> historyExactSubstringMatch(std::string_view userTail,
                                                          const std::vector<TypingHistoryEntry>& snapshot) const;
    // An instant ghost cut before its first sentence end, its first comma when long, and `max` words.
    static std::string capToWords(std::string_view text, int max);
    // A history continuation that stops inside a word no dictionary knows.
    bool corpusContinuationIsLowQuality(std::string_view text) const;

    // Repeats and greetings.
    // The ghost without a leading word that repeats the word just typed; empty when the ghost only
    // spelled that word out again, in pieces or not.
    static std::string dedupLeadingRepeat(std::string_view ghost, std::string_view userTail);
    // A greeting, possibly with a form of address, and at most a short residue.
    static bool isGreetingLike(std::string_view text, int maxResidualWords, int maxResidualChars);

    // Mid-word admission of model text.
    // The chunk goes on with letters or numbers that finish the partial word into a valid one.
    bool healingMidWordAdmits(std::string_view partial, std::string_view chunk) const;
    // The ghost only adds one or two letters or numbers to the word being typed.
    static bool isMicroCorpusCompletion(std::string_view ghost, std::string_view userTail);

    // Mid-word decisions on the model's continuations of a partial word.
    // `modal` restates `partial` (ignoring case) and ends with a valid word.
    bool midWordValidExtends(std::string_view partial, std::string_view modal) const;
    // The leading word of the text, rejoined when the model split it with spaces (‘bon jour’).
    std::string midWordLeadWordDefrag(std::string_view text, std::string_view partial) const;
    // Take the greedy word at once, reject it, or let sampled branches vote. No probability: uncertain.
    MidWordFastDecision midWordFastDecision(std::string_view partial, std::string_view greedyModal,
                                            std::optional<double> firstTokenProb) const;
    // The vote of the branch leads and the greedy word, against MW_AGREE.
    MidWordBranchVerdict midWordBranchDecision(std::string_view partial, std::string_view greedyModal,
                                               const std::vector<std::string>& branchLeads,
                                               const Environment& environment) const;
    // The leading word run after the leading spaces.
    static std::string midWordLeadWord(std::string_view text);

private:
    SpellChecker* spellChecker_;  // a pointer, so that a policy can be copied and assigned
};

}  // namespace murmurelle
