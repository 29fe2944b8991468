#include "MurmurellePersonalization/HistoryTextFilters.h"
#include "MurmurelleBase/WordRuns.h"

#include "MurmurelleBase/Text.h"

#include <array>
#include <vector>

namespace murmurelle {

static constexpr std::size_t normalizedContextLength = 64;

static bool startsWithWhitespace(std::string_view character) {
    const auto points = text::codePoints(character);
    return !points.empty() && text::isWhitespace(points.front());
}

std::string HistoryTextFilters::normalize(std::string_view input) {
    const std::string lower = text::nfc(text::lowercased(input));
    std::string joined;
    bool pendingSpace = false;
    for (auto character : text::graphemes(lower)) {
        if (startsWithWhitespace(character)) {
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
    if (!isLetterCharacter(characters[0]) || characters[1] != " ") return false;
    static constexpr std::array<std::string_view, 10> oneLetterWords = {"a", "à", "y", "ô", "o",
                                                                        "A", "À", "Y", "Ô", "O"};
    for (auto word : oneLetterWords)
        if (text::canonicallyEqual(characters[0], word)) return false;
    return true;
}

std::string_view HistoryTextFilters::leadingWordRun(std::string_view input) {
    std::size_t end = 0;
    for (auto character : text::graphemes(input)) {
        if (!text::isWordGrapheme(character)) break;
        end += character.size();
    }
    return input.substr(0, end);
}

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
