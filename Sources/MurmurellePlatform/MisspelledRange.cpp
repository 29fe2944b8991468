/*
 * Walks the word runs of a text in order and returns the first one that the caller's test rejects,
 * narrowed to the wrong part when the word is hyphenated. Work is done in byte offsets, and only
 * the answer is converted to UTF-16.
 */
#include "MurmurellePlatform/MisspelledRange.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/WordRuns.h"

#include <cstddef>
#include <vector>

namespace murmurelle {

namespace {

using wordRuns::ByteRange;

// Parts of a hyphenated run, without the hyphens; empty parts (a leading hyphen) are skipped.
std::vector<ByteRange> hyphenParts(std::string_view text, ByteRange run) {
    std::vector<ByteRange> parts;
    std::size_t begin = run.begin;
    // Runs one step past the last byte so that the final part is closed too: "ab--cd" gives 0 to 2
    // and 4 to 6.
    for (std::size_t i = run.begin; i <= run.end; ++i) {
        if (i == run.end || text[i] == '-') {
            if (i > begin) parts.push_back({begin, i});
            begin = i + 1;
        }
    }
    return parts;
}

// Converts both ends, since a length in bytes would be too long after accented letters.
SpellRange utf16Range(std::string_view text, ByteRange run) {
    const std::size_t location = text::utf16Offset(text, run.begin);
    return {location, text::utf16Offset(text, run.end) - location};
}

}  // namespace

std::optional<SpellRange> findFirstMisspelledRange(std::string_view text,
                                                   const std::function<bool(std::string_view word)>& accepts) {
    for (const ByteRange run : wordRuns::all(text)) {
        const std::string_view word = text.substr(run.begin, run.end - run.begin);
        if (accepts(word)) continue;
        if (word.find('-') == std::string_view::npos) return utf16Range(text, run);
        for (const ByteRange part : hyphenParts(text, run))
            if (!accepts(text.substr(part.begin, part.end - part.begin))) return utf16Range(text, part);
    }
    return std::nullopt;
}

}  // namespace murmurelle
