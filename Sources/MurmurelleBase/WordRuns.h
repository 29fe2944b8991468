#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Words as the spell checker and the typing aids see them: maximal runs of word characters (letters, numbers, the
// apostrophes and the hyphen), found by character, located by byte.
namespace murmurelle::wordRuns {

struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::vector<ByteRange> all(std::string_view text);

// Where the run of word characters that ends the text begins (text.size() when it ends otherwise); costs
// what the run holds.
std::size_t trailingStart(std::string_view text);
// The run of word characters that ends the text: the word being typed at the caret, empty after a space.
inline std::string_view trailingPartialWord(std::string_view text) {
    return text.substr(trailingStart(text));
}

}  // namespace murmurelle::wordRuns
