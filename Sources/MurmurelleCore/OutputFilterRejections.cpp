// The rejection tests of OutputFilter: repeats of the user, echoes of the prompt, degenerate text and
// the language guard.
#include "MurmurelleCore/OutputFilter.h"

#include "MurmurelleCore/FilterText.h"
#include "MurmurelleCore/LanguageCheck.h"

#include "MurmurelleBase/Regex.h"
#include "MurmurelleBase/Text.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace murmurelle {

namespace {

constexpr std::size_t kGhostHeadChars = 60;
constexpr std::size_t kRepeatMinChars = 5;
constexpr std::size_t kRepeatPrefixChars = 120;
constexpr std::size_t kSentenceEchoChars = 240;
constexpr std::size_t kSentenceEchoCount = 3;

// Single letters that stand as words in French or English; any other lone letter is a word the model
// broke apart.
constexpr std::array<std::string_view, 20> kLoneLetters = {"a", "à", "â", "ä", "e", "é", "è", "ê", "ë", "i",
                                                           "î", "ï", "o", "ô", "ö", "u", "ù", "û", "ü", "y"};

bool isSentenceMark(std::string_view character) {
    return character == "." || character == "?" || character == "!" || character == "\u2026";
}

std::vector<std::string_view> splitAtSentenceMarks(std::string_view text) {
    return FilterText::split(text, isSentenceMark);
}

// Normalised forms are NFC, so their characters compare by bytes.
bool startsWithCharacters(const std::vector<std::string_view>& text, const std::vector<std::string_view>& head,
                          std::size_t count) {
    return count <= text.size() && count <= head.size() &&
           std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(count), text.begin());
}

bool endsWithCharacters(const std::vector<std::string_view>& text, const std::vector<std::string_view>& head,
                        std::size_t count) {
    return count <= text.size() && count <= head.size() &&
           std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(count),
                      text.end() - static_cast<std::ptrdiff_t>(count));
}

std::size_t commonPrefixCount(std::string_view a, std::string_view b) {
    const auto left = text::graphemes(a);
    const auto right = text::graphemes(b);
    const auto mismatch = std::mismatch(left.begin(), left.end(), right.begin(), right.end());
    return static_cast<std::size_t>(mismatch.first - left.begin());
}

std::set<std::string_view> wordSet(std::string_view normalized) {
    const auto words = FilterText::words(normalized);
    return {words.begin(), words.end()};
}

// The last `count` characters of what the user has typed, the word being typed left out.
std::string typedEnd(std::string_view prefix, std::size_t count) {
    // The end of the tail is enough unless one run of word characters fills it.
    const std::string_view window = text::graphemeSuffix(prefix, count * 2);
    std::string typed = OutputFilter::stripTrailingPartialWord(window);
    if (window.size() < prefix.size() && text::graphemeCount(typed) < count)
        typed = OutputFilter::stripTrailingPartialWord(prefix);
    return std::string(text::graphemeSuffix(typed, count));
}

const Regex& ordinalPattern() {
    static const Regex pattern("^\\d{1,4}(er|ère|ere|e|ème|eme|nd|nde|th|st|rd)$", Regex::caseInsensitive);
    return pattern;
}

}  // namespace

bool OutputFilter::ghostIsRepeatingPrefix(std::string_view ghost, std::string_view prefix) {
    const std::string g = normalizeForRepeatCheck(text::graphemePrefix(ghost, kGhostHeadChars));
    const auto ghostCharacters = text::graphemes(g);
    if (ghostCharacters.size() < kRepeatMinChars) return false;
    const std::string p = normalizeForRepeatCheck(typedEnd(prefix, kRepeatPrefixChars));
    const auto prefixCharacters = text::graphemes(p);
    for (std::size_t n = std::min(ghostCharacters.size(), kGhostHeadChars); n >= kRepeatMinChars; --n)
        if (endsWithCharacters(prefixCharacters, ghostCharacters, n)) return true;
    return false;
}

bool OutputFilter::ghostEchoesRecentSentenceStart(std::string_view ghost, std::string_view prefix) {
    const std::string_view written = text::trimmedEnd(prefix);
    if (!isSentenceMark(text::graphemeSuffix(written, 1))) return false;
    const std::string g = normalizeForRepeatCheck(text::graphemePrefix(ghost, kGhostHeadChars));
    const auto ghostCharacters = text::graphemes(g);
    if (ghostCharacters.size() < kRepeatMinChars) return false;

    const auto pieces = splitAtSentenceMarks(text::graphemeSuffix(written, kSentenceEchoChars));
    const std::size_t first = pieces.size() > kSentenceEchoCount ? pieces.size() - kSentenceEchoCount : 0;
    for (std::size_t i = first; i < pieces.size(); ++i) {
        const std::string sentence = normalizeForRepeatCheck(pieces[i]);
        if (startsWithCharacters(text::graphemes(sentence), ghostCharacters, ghostCharacters.size())) return true;
    }
    return false;
}

bool OutputFilter::echoesContextPreamble(std::string_view ghost, std::string_view contextPreamble,
                                         std::string_view userTail, int frameHeadMinChars, int emptyTailMaxChars,
                                         int dumpMinChars) {
    if (ghost.empty() || contextPreamble.empty()) return false;
    const std::string g = normalizeForRepeatCheck(ghost);
    const std::string c = normalizeForRepeatCheck(contextPreamble);
    if (g.empty() || c.empty()) return false;
    if (static_cast<long>(commonPrefixCount(g, c)) >= frameHeadMinChars) return true;

    const bool emptyTail =
        emptyTailMaxChars > 0 &&
        FilterText::hasFewerCharacters(text::trimmed(userTail), static_cast<std::size_t>(emptyTailMaxChars));
    const auto ghostChars = static_cast<long>(text::graphemeCount(g));
    if (emptyTail && dumpMinChars >= 0 && ghostChars >= dumpMinChars) {
        const auto head = text::graphemePrefix(g, static_cast<std::size_t>(dumpMinChars));
        return FilterText::findCharacters(c, head).has_value();
    }
    return false;
}

bool OutputFilter::echoesInstruction(std::string_view text) {
    const std::string lower = text::nfc(text::lowercased(text));
    return std::any_of(instructionEchoMarkers.begin(), instructionEchoMarkers.end(),
                       [&](std::string_view marker) { return FilterText::findCharacters(lower, marker).has_value(); });
}

bool OutputFilter::isFragmentedGhost(std::string_view text) {
    const auto words = FilterText::words(text);
    if (words.size() < 2) return false;
    return std::any_of(words.begin(), words.end(), [](std::string_view word) {
        if (text::graphemeCount(word) != 1) return false;
        const std::string lower = text::nfc(text::lowercased(word));
        if (!FilterText::isLetter(lower)) return false;
        return std::find(kLoneLetters.begin(), kLoneLetters.end(), lower) == kLoneLetters.end();
    });
}

bool OutputFilter::isDegenerateGhost(std::string_view text) {
    const std::string_view t = text::trimmed(text);
    if (t.empty()) return true;
    if (isFragmentedGhost(t)) return true;
    const auto characters = text::graphemes(t);
    if (std::any_of(characters.begin(), characters.end(), FilterText::isLetter))
        return ordinalPattern().matchesWhole(text::nfc(t));
    return true;
}

double OutputFilter::echoScore(std::string_view ghost, std::string_view tail) {
    const std::string ghostForm = normalizeForRepeatCheck(ghost);
    const auto ghostWords = wordSet(ghostForm);
    if (ghostWords.empty()) return 0;
    const auto pieces = splitAtSentenceMarks(tail);
    const std::string sentenceForm = normalizeForRepeatCheck(pieces.empty() ? tail : pieces.back());
    const auto sentenceWords = wordSet(sentenceForm);
    if (sentenceWords.empty()) return 0;
    const auto shared = std::count_if(ghostWords.begin(), ghostWords.end(),
                                      [&](std::string_view word) { return sentenceWords.count(word) > 0; });
    return static_cast<double>(shared) / static_cast<double>(ghostWords.size());
}

bool OutputFilter::languageMismatch(std::string_view ghost, std::optional<std::string_view> expected,
                                    const LanguageRecognizer& recognizer) {
    if (!expected || expected->empty()) return false;
    // Below 4 characters the check refuses to judge; the trimmed ghost stays far under the 512
    // characters the shared check keeps, so it sees the whole ghost.
    const auto code =
        LanguageCheck::dominantLanguage(ghost, recognizer, static_cast<std::size_t>(languageGuardMinChars));
    if (!code) return false;
    return text::caseFolded(*code) != text::caseFolded(*expected);
}

bool OutputFilter::ghostEchoesAdjacent(std::string_view prefix, std::string_view ghost) {
    const std::string ghostForm = normalizeForRepeatCheck(ghost);
    const std::string prefixForm = normalizeForRepeatCheck(prefix);
    const auto ghostWords = FilterText::words(ghostForm);
    const auto prefixWords = FilterText::words(prefixForm);
    for (std::size_t n = std::min<std::size_t>({3, ghostWords.size(), prefixWords.size()}); n >= 1; --n) {
        if (std::equal(ghostWords.begin(), ghostWords.begin() + static_cast<std::ptrdiff_t>(n),
                       prefixWords.end() - static_cast<std::ptrdiff_t>(n)))
            return true;
    }
    return false;
}

}  // namespace murmurelle
