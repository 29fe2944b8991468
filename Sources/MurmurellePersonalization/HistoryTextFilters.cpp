/*
 * Tests and cuts short texts character by character, where a character is a whole grapheme rather
 * than a byte or code point. Except for normalize, which builds a new string, the cutting
 * functions return views into the caller's text, so that text must outlive the result.
 * wordAlignedSuffix hands a piece cut inside a word to fromFirstWholeWord, while startsInsideWord
 * and isTruncatedFragment take the word they look up from leadingWordRun.
 */
#include "MurmurellePersonalization/HistoryTextFilters.h"
#include "MurmurelleBase/WordRuns.h"

#include "MurmurelleBase/Text.h"

#include <unicode/uchar.h>

#include <array>
#include <vector>

namespace murmurelle {

static constexpr std::size_t normalizedContextLength = 64;

static bool startsWithWhitespace(std::string_view character) {
    const auto points = text::codePoints(character);
    return !points.empty() && text::isWhitespace(points.front());
}

std::string HistoryTextFilters::normalize(std::string_view input) {
    // Composing after lowercasing gives the same bytes whether an accent was typed as one code
    // point or two.
    const std::string lower = text::nfc(text::lowercased(input));
    std::string joined;
    bool pendingSpace = false;
    for (auto character : text::graphemes(lower)) {
        if (startsWithWhitespace(character)) {
            // The space waits for a following character, so spaces at either end are never
            // written: "  Le   Chat " gives "le chat".
            pendingSpace = !joined.empty();
            continue;
        }
        if (pendingSpace) joined.push_back(' ');
        pendingSpace = false;
        joined.append(character);
    }
    return std::string(text::graphemeSuffix(joined, normalizedContextLength));
}

static bool isLetterCharacter(std::string_view character) {
    const auto points = text::codePoints(character);
    return !points.empty() && text::isLetter(points.front());
}

bool HistoryTextFilters::looksLikeFragment(std::string_view input) {
    const auto characters = text::graphemes(text::trimmed(input));
    if (characters.size() < 2) return false;
    // "e maison" goes on to the word list, while "le chat" stops here because its second character
    // is no space.
    if (!isLetterCharacter(characters[0]) || characters[1] != " ") return false;
    static constexpr std::array<std::string_view, 10> oneLetterWords = {"a", "à", "y", "ô", "o",
                                                                        "A", "À", "Y", "Ô", "O"};
    for (auto word : oneLetterWords)
        if (text::canonicallyEqual(characters[0], word)) return false;
    return true;
}

bool HistoryTextFilters::startsInsideWord(std::string_view input, const WordValidity& isValidWord) {
    if (!isValidWord) return false;
    const auto trimmed = text::trimmed(input);
    const auto points = text::codePoints(text::firstGrapheme(trimmed));
    // Blank input has no first code point and is not reported; neither is a text opening with a
    // capital, a digit or punctuation.
    if (points.empty() || !u_islower(static_cast<UChar32>(points.front()))) return false;
    const auto word = leadingWordRun(trimmed);
    return !word.empty() && !isValidWord(word);
}

// In "rme que la" the piece "rme" and one space make an offset of 4, leaving "que la". Only
// whitespace is skipped after the piece, so "rme, que" leaves ", que".
std::string_view HistoryTextFilters::fromFirstWholeWord(std::string_view input) {
    std::size_t offset = 0;
    bool inFirstPiece = true;
    for (auto character : text::graphemes(input)) {
        if (inFirstPiece) {
            if (text::isWordGrapheme(character)) {
                offset += character.size();
                continue;
            }
            inFirstPiece = false;
        }
        if (!startsWithWhitespace(character)) break;
        offset += character.size();
    }
    const auto rest = input.substr(offset);
    return rest.empty() ? input : rest;
}

std::string_view HistoryTextFilters::wordAlignedSuffix(std::string_view input, std::size_t maxChars) {
    const auto suffix = text::graphemeSuffix(input, maxChars);
    // Nothing was cut when the sizes match; past this line the text before the suffix holds at
    // least one character.
    if (suffix.size() == input.size() || suffix.empty()) return suffix;
    // Cut inside a word only when the characters on both sides of the cut are a word's.
    const auto before = text::lastGrapheme(input.substr(0, input.size() - suffix.size()));
    if (!text::isWordGrapheme(before) || !text::isWordGrapheme(text::firstGrapheme(suffix))) return suffix;
    return fromFirstWholeWord(suffix);
}

std::string_view HistoryTextFilters::leadingWordRun(std::string_view input) {
    std::size_t end = 0;
    for (auto character : text::graphemes(input)) {
        if (!text::isWordGrapheme(character)) break;
        end += character.size();
    }
    return input.substr(0, end);
}

// "conf" followed by "irme" is kept because "confirme" is a word; "conf" followed by "irm" is a
// fragment when neither "confirm" nor "irm" is valid. Without a word test, only the shape decides.
bool HistoryTextFilters::isTruncatedFragment(std::string_view contextBefore, std::string_view accepted,
                                             const WordValidity& isValidWord) {
    if (contextBefore.empty() || accepted.empty()) return false;
    if (!text::isWordGrapheme(text::lastGrapheme(contextBefore))) return false;
    if (!text::isWordGrapheme(text::firstGrapheme(accepted))) return false;
    const auto tail = wordRuns::trailingPartialWord(contextBefore);
    const auto head = leadingWordRun(accepted);
    const std::string joined = std::string(tail) + std::string(head);
    if (joined.empty()) return false;
    if (isValidWord && isValidWord(joined)) return false;
    // The accepted text goes on after the word: more than a cut piece.
    if (head.size() < accepted.size()) return false;
    return !(isValidWord && isValidWord(head));
}

}  // namespace murmurelle
