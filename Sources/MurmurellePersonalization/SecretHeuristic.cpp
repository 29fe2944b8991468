#include "MurmurellePersonalization/SecretHeuristic.h"

#include "MurmurelleBase/Text.h"

#include <unicode/uchar.h>

#include <vector>

namespace murmurelle {

namespace {
constexpr std::size_t minSecretLength = 16;
}

static bool isLetterMarkOrNumber(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

static bool isIdentifierPunctuation(char32_t c) { return c == U'-' || c == U'_' || c == U'.'; }

template <class Admitted>
static bool allScalars(std::string_view piece, Admitted admitted) {
    for (char32_t c : text::codePoints(piece))
        if (!admitted(c)) return false;
    return true;
}

bool SecretHeuristic::looksLikeSecret(std::string_view text) {
    const auto characters = text::graphemes(text);
    bool hasWhitespace = false;
    for (auto character : characters)
        if (text::isWhitespaceGrapheme(character)) hasWhitespace = true;

    if (characters.size() >= minSecretLength && !hasWhitespace &&
        allScalars(text, [](char32_t c) { return isLetterMarkOrNumber(c) || isIdentifierPunctuation(c); }))
        return true;

    // Inside a sentence only runs of letters and digits count: "-", "_" and "." join ordinary words too.
    std::size_t pieceStart = 0, pieceLength = 0, offset = 0;
    auto pieceLooksSecret = [&] {
        return pieceLength >= minSecretLength &&
               allScalars(text.substr(pieceStart, offset - pieceStart), isLetterMarkOrNumber);
    };
    for (auto character : characters) {
        if (text::isWhitespaceGrapheme(character)) {
            if (pieceLooksSecret()) return true;
            pieceLength = 0;
            pieceStart = offset + character.size();
        } else {
            ++pieceLength;
        }
        offset += character.size();
    }
    return pieceLooksSecret();
}

static bool isSentenceEnd(std::string_view character) {
    return character == "." || character == "!" || character == "?" || character == "\n";
}

static std::string_view trimmedOfSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string SecretHeuristic::contextTail(std::string_view prefix, std::size_t maxChars) {
    const auto boundaries = text::graphemeBoundaries(prefix);
    std::string_view tail = prefix;
    for (std::size_t i = boundaries.size() - 1; i > 0; --i) {
        const std::string_view character = prefix.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]);
        if (!isSentenceEnd(character)) continue;
        const auto after = trimmedOfSpacesAndTabs(prefix.substr(boundaries[i]));
        if (!after.empty()) tail = after;
        break;
    }
    return std::string(text::graphemeSuffix(tail, maxChars));
}

}  // namespace murmurelle
