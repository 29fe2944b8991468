#pragma once

#include <string>
#include <string_view>

namespace murmurelle {

// The unit of a partial accept: one word with the spacing before it and the closing punctuation after it.
struct ChunkSplitter {
    // Closing punctuation that stays with the word before it; opening brackets and quotes start the next chunk.
    static constexpr std::u32string_view closingPunctuation = U".,;:!?\u2026)]}\u00BB";

    // The chunk at the start of `text`, or the empty string when `text` does not begin with one. With
    // `trailingSpace`, one whitespace character after the chunk comes along with it.
    static std::string nextChunk(std::string_view text, bool trailingSpace);
};

}  // namespace murmurelle
