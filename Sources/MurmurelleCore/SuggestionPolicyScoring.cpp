/*
 * Rates a ghost on three separate scales: the prior of its source, how well it joins the typed
 * text, and its number of words. The score keeps the three values side by side without combining
 * them. The join test looks at the two characters that meet, and consults the spell checker when
 * the ghost would close the word being typed.
 */
#include "MurmurelleBase/WordRuns.h"
#include "MurmurelleCore/SuggestionPolicy.h"

#include "MurmurelleCore/FilterText.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/PolicyText.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleTyping/TypoDetector.h"

namespace murmurelle {

using namespace policyText;

namespace {

// Letters, numbers and the quotes that open a word or a quotation.
bool isNaturalStart(char32_t c) {
    return text::isLetter(c) || text::isNumber(c) || c == U'\'' || c == U'"';
}

// What may follow a finished word: a space or a punctuation mark that ends it.
bool isNextWordStart(char32_t c) {
    // Line breaks are refused first, because the whitespace test below would let them in.
    if (isLineBreak(c) || isMarkup(c)) return false;
    return text::isWhitespace(c) || c == U',' || c == U'.' || c == U'!' || c == U'?' || c == U';' || c == U':';
}

bool isSentenceTerminator(char32_t c) {
    return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026';
}

}  // namespace

bool SuggestionPolicy::isValidWord(std::string_view word) const {
    // The detector holds nothing but the checker, so one made per call costs nothing.
    return TypoDetector(*spellChecker_).isValidWord(word);
}

Score SuggestionPolicy::score(SuggestionSource source, std::string_view ghost, std::string_view userTail) const {
    return {Tuning::sourcePrior(source), prefixFit(ghost, userTail), lengthFit(ghost)};
}

float SuggestionPolicy::lengthFit(std::string_view ghost) {
    // A ghost of three words gets 1.0, one of six gets 0.85.
    return Tuning::lengthFitForWordCount(FilterText::words(ghost).size());
}

float SuggestionPolicy::prefixFit(std::string_view ghost, std::string_view userTail,
                                  const PartialWordTest& partialWordIsComplete) const {
    if (ghost.empty()) return 0;
    const char32_t g = FilterText::firstScalar(ghost);
    if (userTail.empty()) return isNaturalStart(g) ? 1 : 0;
    const char32_t t = lastScalar(userTail);
    if (text::isLetter(t)) {
        // These characters carry the word on, so its completeness does not matter: "bonjou" and
        // "r" fit.
        if (text::isLetter(g) || g == U'\'' || g == U'\u2019' || g == U'-') return 1;
        if (!isNextWordStart(g)) return 0;
        // The ghost would end the word here, so the word must be whole: "," fits after "bonjour"
        // but not after "bonj". A test given by the caller replaces the default one.
        const bool complete =
            partialWordIsComplete ? partialWordIsComplete(userTail) : defaultPartialWordIsComplete(userTail);
        return complete ? 1 : 0;
    }
    // A ghost with its own leading space gets 0 here, even after a full stop.
    if (text::isWhitespace(t) || isSentenceTerminator(t)) return isNaturalStart(g) ? 1 : 0;
    return isNaturalStart(g) || isNextWordStart(g) ? 1 : 0;
}

bool SuggestionPolicy::defaultPartialWordIsComplete(std::string_view text) const {
    const std::string word = std::string(wordRuns::trailingPartialWord(text));
    // With no word at the end of the text there is nothing to complete, so the answer is false.
    return !word.empty() && isValidWord(word);
}

}  // namespace murmurelle
