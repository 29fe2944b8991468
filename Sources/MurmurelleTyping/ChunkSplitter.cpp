/*
 * Cuts one chunk off the front of a text by moving an index over its graphemes: spacing, word,
 * closing punctuation, then optionally one space.
 */
#include "MurmurelleTyping/ChunkSplitter.h"

#include "MurmurelleBase/Text.h"

#include <vector>

namespace murmurelle {

static bool isClosingPunctuation(std::string_view character) {
    const auto points = text::codePoints(character);
    return points.size() == 1 && ChunkSplitter::closingPunctuation.find(points.front()) != std::u32string_view::npos;
}

// With trailingSpace, " hello, world" gives " hello, ", eight graphemes.
std::string ChunkSplitter::nextChunk(std::string_view text, bool trailingSpace) {
    const auto characters = text::graphemes(text);
    std::size_t i = 0;
    while (i < characters.size() && text::isWhitespaceGrapheme(characters[i])) ++i;
    const std::size_t afterSpacing = i;
    while (i < characters.size() && text::isWordGrapheme(characters[i])) ++i;
    while (i < characters.size() && isClosingPunctuation(characters[i])) ++i;
    if (i == afterSpacing) return {};  // only spacing, or a character that starts no chunk
    if (trailingSpace && i < characters.size() && text::isWhitespaceGrapheme(characters[i])) ++i;

    // Graphemes differ in byte length, so the index cannot serve as a byte offset; their sizes are
    // summed instead.
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < i; ++k) bytes += characters[k].size();
    return std::string(text.substr(0, bytes));
}

}  // namespace murmurelle
