#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murmurelle {

// The text tests made around recording history: what looks like a secret never gets in, and an
// accepted suggestion is stored with only the tail of the sentence before it.
struct SecretHeuristic {
    // True for a run of 16 characters or more that reads like a key, password or token: the whole text
    // when it is one unbroken run of letters, marks, digits and "-_.", or any whitespace-separated piece
    // made of letters, marks and digits only.
    static bool looksLikeSecret(std::string_view text);

    // The text after the last ".", "!", "?" or line feed, trimmed of spaces and tabs; the whole prefix
    // when nothing follows the last one. At most the last `maxChars` characters.
    static std::string contextTail(std::string_view prefix, std::size_t maxChars);
};

}  // namespace murmurelle
