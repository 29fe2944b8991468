/*
 * Finds the word near the caret and decides, by asking the spell checker in French and English,
 * whether to offer a correction. checkLastWord passes the last word before the caret through check
 * to bestGuess, which tries isAccepted in both languages, then candidateGuess in each, and settles
 * on a guess only when no different one ties with it. currentWordLooksSuspect takes the word at
 * the caret and stops at isAccepted, asking for no guesses. Both accept either a whole text with a
 * caret index or the text before the caret with its character count. Ranges count graphemes, not
 * bytes.
 */
#include "MurmurelleTyping/TypoDetector.h"

#include "MurmurelleBase/Text.h"
#include "MurmurellePlatform/SpellChecker.h"
#include "MurmurelleTyping/EditDistance.h"
#include "MurmurelleTyping/SpellingLanguages.h"

#include <algorithm>
#include <vector>

namespace murmurelle {

namespace {

// Gives access by grapheme index to a text it only views, so the text must outlive it. count()
// relies on bounds ending with the end of the text, even for an empty one, and at(i) needs i below
// count().
struct Characters {
    std::string_view text;
    std::vector<std::size_t> bounds;  // byte offset of every character boundary

    explicit Characters(std::string_view t) : text(t), bounds(text::graphemeBoundaries(t)) {}
    std::size_t count() const { return bounds.size() - 1; }
    std::string_view at(std::size_t i) const { return text.substr(bounds[i], bounds[i + 1] - bounds[i]); }
    bool isWord(std::size_t i) const { return text::isWordGrapheme(at(i)); }
    std::string slice(std::size_t from, std::size_t to) const {
        return std::string(text.substr(bounds[from], bounds[to] - bounds[from]));
    }
};

}  // namespace

TypoDetector::TypoDetector(SpellChecker& checker) : checker_(checker) {}

// In "teh cat", caret 3 gives "teh" with range 0 to 3, but caret 4 gives nothing because "c"
// follows it.
std::optional<TypoDetector::Word> TypoDetector::lastWord(std::string_view text, std::ptrdiff_t caretIndex) {
    const Characters chars(text);
    if (caretIndex < 0 || static_cast<std::size_t>(caretIndex) > chars.count()) return std::nullopt;
    const auto caret = static_cast<std::size_t>(caretIndex);
    if (caret < chars.count() && chars.isWord(caret)) return std::nullopt;  // inside or before a word
    return lastWord(TextBeforeCaret{text.substr(0, chars.bounds[caret]), caret});
}

// Reads backwards, so the cost follows the last word and not the text. For "teh, " with 5
// characters the separator run is 2 and the word run 3, giving the range 0 to 3.
std::optional<TypoDetector::Word> TypoDetector::lastWord(TextBeforeCaret before) {
    const auto isWord = [](std::string_view grapheme) { return text::isWordGrapheme(grapheme); };
    const text::TrailingRun separator =
        text::trailingGraphemeRun(before.text, [&](std::string_view grapheme) { return !isWord(grapheme); });
    const std::string_view upToWord = before.text.substr(0, separator.start);
    const text::TrailingRun word = text::trailingGraphemeRun(upToWord, isWord);
    // A count that does not fit the text would give a range of other characters.
    if (word.count == 0 || separator.count + word.count > before.characters) return std::nullopt;
    const std::size_t end = before.characters - separator.count;
    return Word{std::string(upToWord.substr(word.start)), {end - word.count, end}};
}

// Unlike lastWord, skips no separator: after a space there is no current word.
std::optional<TypoDetector::Word> TypoDetector::wordEndingAtCaret(TextBeforeCaret before) {
    const text::TrailingRun word = text::trailingGraphemeRun(
        before.text, [](std::string_view grapheme) { return text::isWordGrapheme(grapheme); });
    if (word.count == 0 || word.count > before.characters) return std::nullopt;
    return Word{std::string(before.text.substr(word.start)), {before.characters - word.count, before.characters}};
}

// The character left of the caret decides, so a caret just after a word still belongs to it and
// one just before its first letter does not. Caret 2 in "hello" gives all of it, 0 to 5.
std::optional<TypoDetector::Word> TypoDetector::wordContainingCaret(std::string_view text, std::ptrdiff_t caretIndex) {
    const Characters chars(text);
    if (caretIndex <= 0 || static_cast<std::size_t>(caretIndex) > chars.count()) return std::nullopt;
    const auto caret = static_cast<std::size_t>(caretIndex);
    if (!chars.isWord(caret - 1)) return std::nullopt;
    std::size_t start = caret - 1;
    while (start > 0 && chars.isWord(start - 1)) --start;
    std::size_t end = caret;
    while (end < chars.count() && chars.isWord(end)) ++end;
    return Word{chars.slice(start, end), {start, end}};
}

// A word flagged only in part (one half of a hyphenated word) counts as accepted.
bool TypoDetector::isAccepted(std::string_view word, std::string_view language) const {
    // Lengths are compared in UTF-16 units. Composed "été" has 3 of them but 5 bytes, so a byte
    // count here would make a fully flagged word look accepted.
    const auto flagged = checker_.firstMisspelledRange(word, language);
    return !flagged || flagged->length != text::utf16Length(word);
}

// Picks one language's best guess. Pending, when the checker has no answer yet, is kept apart from
// noUsableGuess because bestGuess gives up on the first but can go on without the second.
TypoDetector::Candidate TypoDetector::candidateGuess(const std::string& word, std::string_view language) const {
    const auto answer = checker_.guesses(word, language);
    if (!answer) return {Outcome::pending, {}};
    std::vector<std::string> kept;
    // Only the checker's first five guesses are considered, and those too many edits away are
    // dropped.
    for (std::size_t i = 0; i < std::min<std::size_t>(answer->size(), 5); ++i)
        if (editDistance::levenshtein((*answer)[i], word) <= maxLevenshtein) kept.push_back((*answer)[i]);
    if (kept.empty()) return {Outcome::noUsableGuess, {}};

    std::vector<std::pair<double, std::string>> scored;
    // std::move is only a cast here; the string is moved inside emplace_back, after typoDistance
    // has read it.
    for (auto& guess : kept) scored.emplace_back(editDistance::typoDistance(guess, word), std::move(guess));
    // Stable, so guesses at equal distance keep the checker's order. For "teh", "the" at 0.85 goes
    // ahead of "ten" at 1.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Two different guesses at the same distance: this language cannot decide.
    if (scored.size() >= 2 && scored[0].first == scored[1].first &&
        !text::canonicallyEqual(scored[0].second, scored[1].second))
        return {Outcome::noUsableGuess, {}};
    return {Outcome::guess, std::move(scored[0].second)};
}

std::optional<std::string> TypoDetector::bestGuess(const std::string& word) const {
    // A word that either language accepts is never corrected, so both are checked before any
    // (slow) guess is asked for.
    for (const auto language : spellingLanguages)
        if (isAccepted(word, language)) return std::nullopt;

    std::vector<std::pair<double, std::string>> collected;
    bool pending = false;
    for (const auto language : spellingLanguages) {
        auto candidate = candidateGuess(word, language);
        // The loop goes on after a pending answer, so the other language is asked in the same
        // call.
        if (candidate.outcome == Outcome::pending) pending = true;
        if (candidate.outcome == Outcome::guess)
            collected.emplace_back(editDistance::typoDistance(candidate.guess, word), std::move(candidate.guess));
    }
    // Deciding on the languages that answered could pick a guess the slower one would have tied or beaten.
    if (pending || collected.empty()) return std::nullopt;
    std::stable_sort(collected.begin(), collected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each language adds at most one guess, so two is the maximum. If both offer the same word
    // there is no conflict, and the French one is returned.
    if (collected.size() == 2 && collected[0].first == collected[1].first &&
        !text::canonicallyEqual(collected[0].second, collected[1].second))
        return std::nullopt;
    return std::move(collected[0].second);
}

std::optional<TypoSuggestion> TypoDetector::checkLastWord(std::string_view text, std::ptrdiff_t caretIndex) const {
    return check(lastWord(text, caretIndex));
}

std::optional<TypoSuggestion> TypoDetector::checkLastWord(TextBeforeCaret before) const {
    return check(lastWord(before));
}

std::optional<TypoSuggestion> TypoDetector::check(std::optional<Word> word) const {
    // Short words are dropped before the checker is asked anything.
    if (!word || word->range.count() < minWordLength) return std::nullopt;
    auto guess = bestGuess(word->text);
    // A word typed decomposed is its own composed guess: no correction.
    if (!guess || text::canonicallyEqual(*guess, word->text)) return std::nullopt;
    return TypoSuggestion{std::move(word->text), std::move(*guess), word->range};
}

bool TypoDetector::currentWordLooksSuspect(std::string_view text, std::ptrdiff_t caretIndex) const {
    return looksSuspect(wordContainingCaret(text, caretIndex));
}

bool TypoDetector::currentWordLooksSuspect(TextBeforeCaret before) const {
    return looksSuspect(wordEndingAtCaret(before));
}

// A word is suspect only when both languages reject it; no word, or one that is too short, is not
// suspect.
bool TypoDetector::looksSuspect(const std::optional<Word>& word) const {
    if (!word || word->range.count() < minWordLength) return false;
    return std::none_of(spellingLanguages.begin(), spellingLanguages.end(),
                        [&](std::string_view language) { return isAccepted(word->text, language); });
}

bool TypoDetector::isValidWord(std::string_view word, std::optional<std::string_view> languageName) const {
    const std::string_view trimmedWord = text::trimmed(word);
    // Nothing but spacing leaves no word to object to, so it counts as valid.
    if (trimmedWord.empty()) return true;
    std::vector<std::string_view> languages(spellingLanguages.begin(), spellingLanguages.end());
    // A language the checker has no dictionary for would accept anything and decide alone.
    if (const auto code = spellLanguageCode(languageName);
        code && std::find(languages.begin(), languages.end(), *code) == languages.end() &&
        checker_.hasDictionary(*code))
        languages.insert(languages.begin(), *code);
    // One accepting language is enough, so the extra language can only make more words valid; its
    // place at the front does not change the result.
    return std::any_of(languages.begin(), languages.end(),
                       [&](std::string_view language) { return isAccepted(trimmedWord, language); });
}

// The word is passed on as given, without the trimming that isValidWord does.
void TypoDetector::ignore(std::string_view word) const {
    checker_.ignoreWord(word);
}

// Takes English language names in any case: "German" gives "de", while the code "de" itself or an
// unlisted name gives nothing. The returned view points at a string literal, so it outlives the
// argument.
std::optional<std::string_view> TypoDetector::spellLanguageCode(std::optional<std::string_view> languageName) {
    if (!languageName) return std::nullopt;
    static constexpr std::pair<std::string_view, std::string_view> codes[] = {
        {"french", "fr"},  {"english", "en"},    {"spanish", "es"}, {"german", "de"},
        {"italian", "it"}, {"portuguese", "pt"}, {"dutch", "nl"},
    };
    const std::string name = text::lowercased(*languageName);
    for (const auto& [known, code] : codes)
        if (name == known) return code;
    return std::nullopt;
}

}  // namespace murmurelle
