/*
 * Rebuilds the text that a history entry stands for, searches a snapshot for what followed the
 * typed tail, and shortens and judges the continuations found. Joining and judging rest on
 * isValidWord, so their answers depend on the dictionaries at hand. Nothing here changes the
 * policy, and the two searches keep nothing between calls.
 */
#include "MurmurelleBase/WordRuns.h"
#include "MurmurelleCore/SuggestionPolicy.h"

#include "MurmurelleCore/FilterText.h"
#include "MurmurelleCore/HistoryCorpus.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/PolicyText.h"

#include "MurmurelleBase/Text.h"

#include <array>

namespace murmurelle {

using namespace policyText;

namespace {

std::string joined(std::string_view a, std::string_view separator, std::string_view b) {
    std::string out;
    out.reserve(a.size() + separator.size() + b.size());
    out.append(a).append(separator).append(b);
    return out;
}

}  // namespace

// The tests run from the surest evidence to the weakest: an empty half, a blank at the seam, the
// recorded flag, a capital, then spelling. A blank already at the seam wins over the flag, so no
// second one is added.
std::string SuggestionPolicy::joinHistory(std::string_view before, std::string_view accepted,
                                          std::optional<bool> midWordContinuation) const {
    if (before.empty()) return std::string(accepted);
    if (accepted.empty()) return std::string(before);
    const char32_t last = lastScalar(before);
    const char32_t first = FilterText::firstScalar(accepted);
    if (text::isWhitespace(last) || text::isWhitespace(first)) return joined(before, "", accepted);
    if (midWordContinuation) return joined(before, *midWordContinuation ? "" : " ", accepted);
    // Nothing recorded: a capital opens a new word; otherwise the spelling decides whether the two
    // halves make one word.
    if (text::isUppercase(first)) return joined(before, " ", accepted);
    // Without a flag, "bon" and "jour" become "bonjour" if that is accepted as a word, else "bon
    // jour". Where a language has no dictionary every word is accepted, so letters that meet are
    // joined.
    if (text::isLetterOrNumber(last) && text::isLetterOrNumber(first)) {
        const std::string word =
            joined(std::string(wordRuns::trailingPartialWord(before)), "", OutputFilter::leadingWordRun(accepted));
        if (!word.empty() && isValidWord(word)) return joined(before, "", accepted);
    }
    return joined(before, " ", accepted);
}

std::optional<SuggestionPolicy::CorpusMatch> SuggestionPolicy::strongCorpusMatch(
    std::string_view userTail, const std::vector<TypingHistoryEntry>& snapshot, int minChars) const {
    // The corpus is made for this one search and then dropped, so the cost of building it is paid
    // on every call; SuggestionPolicyEngine keeps one instead.
    if (snapshot.empty()) return std::nullopt;
    return HistoryCorpus(*this, snapshot).strongMatch(userTail, minChars);
}

std::optional<std::string> SuggestionPolicy::historyExactSubstringMatch(
    std::string_view userTail, const std::vector<TypingHistoryEntry>& snapshot) const {
    if (snapshot.empty()) return std::nullopt;
    return HistoryCorpus(*this, snapshot).exactSubstringMatch(userTail);
}

std::string SuggestionPolicy::capToWords(std::string_view input, int max) {
    std::string text(input);
    // The ends of sentences, in the order they are tried: the first that occurs wins, wherever it is.
    static constexpr std::array<std::string_view, 4> sentenceEnds = {". ", "? ", "! ", "\u2026 "};
    if (text::graphemeCount(text) > 3) {
        const bool spaced = text.front() == ' ';
        // The order of the list decides, not the place in the text: "Oui? Non. Si" is cut at ". "
        // and keeps "Oui? Non". The mark itself goes too, and a mark at the very end, with no
        // space after it, cuts nothing.
        for (const auto marker : sentenceEnds) {
            const auto at = FilterText::findCharacters(text, marker);
            if (!at) continue;
            const std::string_view kept = FilterText::trimmedBlanks(std::string_view(text).substr(0, *at));
            // Trimming took the leading space, which separates the ghost from the word before it,
            // so it is put back.
            text = joined(spaced ? " " : "", "", kept);
            break;
        }
    }
    // Counted after the sentence cut: " oui, merci" has 11 characters and stays whole, while "
    // bonjour, merci" has 15 and becomes " bonjour".
    if (text::graphemeCount(text) > 12) {
        if (const auto comma = FilterText::findCharacters(text, ", ")) text.resize(*comma);
    }
    // A negative cap means no word limit.
    if (max < 0) return text;
    return FilterText::keepFirstWords(text, static_cast<std::size_t>(max)).value_or(text);
}

bool SuggestionPolicy::corpusContinuationIsLowQuality(std::string_view input) const {
    const std::string_view text = text::trimmed(input);
    if (text.empty()) return false;
    // A closing mark shows that the last word was finished, so its spelling is not asked.
    switch (lastScalar(text)) {
        case U'.':
        case U'?':
        case U'!':
        case U'\u2026':
        case U',':
        case U';':
        case U':':
        case U')':
        case U'\u00BB':
        case U'"': return false;
        default: break;
    }
    const std::string word = std::string(wordRuns::trailingPartialWord(text));
    if (word.empty()) return false;
    // An elided or hyphenated word is in no dictionary as it stands, so its spelling tells nothing.
    if (word.find('\'') != std::string_view::npos || word.find("\u2019") != std::string_view::npos ||
        word.find('-') != std::string_view::npos)
        return false;
    bool hasLetter = false;
    for (char32_t c : text::codePoints(word)) hasLetter = hasLetter || text::isLetter(c);
    // Words of one or two characters and words without a letter, such as "2024", are let through
    // unchecked.
    if (text::graphemeCount(word) <= 2 || !hasLetter) return false;
    return !isValidWord(word);
}

}  // namespace murmurelle
