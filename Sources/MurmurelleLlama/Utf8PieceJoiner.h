#pragma once

#include <string>
#include <string_view>

namespace murmurelle {

// Turns the byte pieces of generated tokens into text. A character whose bytes are spread over several
// byte tokens (common for Japanese, emoji, and accents in small vocabularies) is held back until the
// piece that completes it arrives, instead of coming out as U+FFFD halves.
class Utf8PieceJoiner {
public:
    // The text that this piece completes: valid UTF-8, possibly empty while a character is incomplete.
    // Bytes that can never form a character become U+FFFD.
    std::string push(std::string_view bytes);
    // Bytes still waiting for the rest of their character.
    const std::string& pending() const { return pending_; }

private:
    std::string pending_;
};

}  // namespace murmurelle
