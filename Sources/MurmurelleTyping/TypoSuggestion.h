#pragma once

#include <cstddef>
#include <string>

namespace murmurelle {

// Half-open range of character positions (grapheme clusters) in a text.
struct CharacterRange {
    std::size_t lowerBound = 0;
    std::size_t upperBound = 0;

    std::size_t count() const { return upperBound - lowerBound; }
    bool operator==(const CharacterRange&) const = default;
};

// A correction offered for a word of the text; `suggestion` never equals `original`.
struct TypoSuggestion {
    std::string original;
    std::string suggestion;
    CharacterRange range;  // where `original` stands in the examined text

    bool operator==(const TypoSuggestion&) const = default;
};

}  // namespace murmurelle
