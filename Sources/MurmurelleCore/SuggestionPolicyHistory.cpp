#include "MurmurelleCore/SuggestionPolicy.h"

#include "MurmurelleCore/HistoryCorpus.h"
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

bool isHorizontalBlank(char32_t c) { return c == U'\t' || (isWhitespace(c) && !isLineBreak(c)); }

std::string_view trimmingHorizontalBlanks(std::string_view text) {
    const auto characters = text::graphemes(text);
    std::size_t first = 0, last = characters.size();
    while (first < last && isHorizontalBlank(firstScalar(characters[first]))) ++first;
    while (last > first && isHorizontalBlank(firstScalar(characters[last - 1]))) --last;
    if (first == last) return {};
    const std::size_t begin = static_cast<std::size_t>(characters[first].data() - text.data());
    const std::size_t end = static_cast<std::size_t>(characters[last - 1].data() - text.data()) + characters[last - 1].size();
    return text.substr(begin, end - begin);
}

}  // namespace

std::string SuggestionPolicy::joinHistory(std::string_view before, std::string_view accepted,
                                          std::optional<bool> midWordContinuation) {
    if (before.empty()) return std::string(accepted);
    if (accepted.empty()) return std::string(before);
    const char32_t last = lastScalar(before);
    const char32_t first = firstScalar(accepted);
    if (isWhitespace(last) || isWhitespace(first)) return joined(before, "", accepted);
    if (midWordContinuation) return joined(before, *midWordContinuation ? "" : " ", accepted);
    // Nothing recorded: a capital opens a new word; otherwise the spelling decides whether the two
    // halves make one word.
    if (isUppercase(first)) return joined(before, " ", accepted);
    if (isLetterOrNumber(last) && isLetterOrNumber(first)) {
        const std::string word = joined(trailingPartialWord(before), "", leadingWordRun(accepted));
        if (!word.empty() && isValidWord(word)) return joined(before, "", accepted);
    }
    return joined(before, " ", accepted);
}

std::optional<SuggestionPolicy::CorpusMatch> SuggestionPolicy::strongCorpusMatch(
    std::string_view userTail, const std::vector<TypingHistoryEntry>& snapshot, int minChars) {
    if (snapshot.empty()) return std::nullopt;
    return HistoryCorpus(snapshot).strongMatch(userTail, minChars);
}

std::optional<std::string> SuggestionPolicy::historyExactSubstringMatch(std::string_view userTail,
                                                                        const std::vector<TypingHistoryEntry>& snapshot) {
    if (snapshot.empty()) return std::nullopt;
    return HistoryCorpus(snapshot).exactSubstringMatch(userTail);
}

std::string SuggestionPolicy::capToWords(std::string_view input, int max) {
    std::string text(input);
    // The ends of sentences, in the order they are tried: the first that occurs wins, wherever it is.
    static constexpr std::array<std::string_view, 4> sentenceEnds = {". ", "? ", "! ", "\u2026 "};
    if (text::graphemeCount(text) > 3) {
        const bool spaced = text.front() == ' ';
        for (const auto marker : sentenceEnds) {
            const auto at = text.find(marker);
            if (at == std::string::npos) continue;
            const std::string_view kept = trimmingHorizontalBlanks(std::string_view(text).substr(0, at));
            text = joined(spaced ? " " : "", "", kept);
            break;
        }
    }
    if (text::graphemeCount(text) > 12) {
        const auto comma = text.find(", ");
        if (comma != std::string::npos) text.resize(comma);
    }
    const auto words = splitAtWhitespace(text);
    if (max < 0 || words.size() <= static_cast<std::size_t>(max)) return text;
    std::string capped = !text.empty() && text.front() == ' ' ? " " : "";
    for (std::size_t i = 0; i < static_cast<std::size_t>(max); ++i) {
        if (i > 0) capped += ' ';
        capped.append(words[i]);
    }
    return capped;
}

bool SuggestionPolicy::corpusContinuationIsLowQuality(std::string_view input) {
    const std::string_view text = text::trimmed(input);
    if (text.empty()) return false;
    switch (lastScalar(text)) {
    case U'.': case U'?': case U'!': case U'\u2026': case U',': case U';': case U':': case U')': case U'\u00BB':
    case U'"':
        return false;
    default:
        break;
    }
    const std::string_view word = trailingPartialWord(text);
    if (word.empty()) return false;
    // An elided or hyphenated word is in no dictionary as it stands, so its spelling tells nothing.
    if (word.find('\'') != std::string_view::npos || word.find("\u2019") != std::string_view::npos ||
        word.find('-') != std::string_view::npos)
        return false;
    bool hasLetter = false;
    for (char32_t c : text::codePoints(word)) hasLetter = hasLetter || isLetter(c);
    if (text::graphemeCount(word) <= 2 || !hasLetter) return false;
    return !isValidWord(word);
}

}  // namespace murmurelle
