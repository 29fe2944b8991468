#include "MurmurelleTyping/PrefixCorrector.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/WordRuns.h"
#include "MurmurelleTyping/TypoDetector.h"

#include <vector>

namespace murmurelle {

namespace {

struct Split {
    std::string_view completed;  // up to the word in progress
    std::string_view tail;       // the word in progress, possibly empty
};

Split splitInProgressTail(std::string_view text) {
    const std::size_t start = wordRuns::trailingStart(text);
    return {text.substr(0, start), text.substr(start)};
}

// Numbers, code-like punctuation and inner capitals after a lower-case start (product names,
// identifiers) mark a word the dictionaries do not know on purpose.
bool looksLikeProse(std::string_view word) {
    const auto characters = text::graphemes(word);
    if (characters.empty()) return false;
    const bool startsUpper = text::isUppercase(text::codePoints(characters.front()).front());
    bool sawLetter = false;
    bool previousWasLetter = false;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = text::codePoints(characters[i]).front();
        if (text::isNumber(c)) return false;
        if (c == U'.' || c == U'/' || c == U'@' || c == U':' || c == U'_' || c == U'\\') return false;
        const bool letter = text::isLetter(c);
        if (letter && i > 0 && previousWasLetter && !startsUpper && text::isUppercase(c)) return false;
        sawLetter = sawLetter || letter;
        previousWasLetter = letter;
    }
    return sawLetter;
}

std::string matchingCase(std::string_view word, std::string suggestion) {
    const char32_t wordFirst = text::codePoints(text::firstGrapheme(word)).front();
    const std::string_view suggestionFirst = text::firstGrapheme(suggestion);
    if (suggestionFirst.empty()) return suggestion;
    if (text::isUppercase(wordFirst) && text::isLowercase(text::codePoints(suggestionFirst).front()))
        return text::uppercased(suggestionFirst) + std::string(text::dropGraphemePrefix(suggestion, 1));
    return suggestion;
}

}  // namespace

PrefixCorrector::PrefixCorrector(const TypoDetector& detector) : detector_(detector) {}

std::string PrefixCorrector::correctedPrefix(std::string_view text, std::optional<std::string_view>) const {
    if (text.empty()) return std::string(text);
    const Split split = splitInProgressTail(text);
    if (split.completed.empty()) return std::string(text);
    auto ranges = wordRuns::all(split.completed);
    if (ranges.empty()) return std::string(text);
    if (ranges.size() > wordBudget) ranges.erase(ranges.begin(), ranges.end() - wordBudget);

    std::string corrected(split.completed);
    // From the last word to the first, so that a replacement of another length leaves the byte
    // offsets of the words still to visit where they were.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        const std::string word(split.completed.substr(it->begin, it->end - it->begin));
        const std::size_t length = text::graphemeCount(word);
        if (length < TypoDetector::minWordLength || !looksLikeProse(word)) continue;
        const auto offer = detector_.checkLastWord(word + " ", static_cast<std::ptrdiff_t>(length + 1));
        if (!offer || !text::canonicallyEqual(offer->original, word) || text::canonicallyEqual(offer->suggestion, word))
            continue;
        corrected.replace(it->begin, it->end - it->begin, matchingCase(word, offer->suggestion));
    }
    corrected += split.tail;
    return corrected;
}

}  // namespace murmurelle
