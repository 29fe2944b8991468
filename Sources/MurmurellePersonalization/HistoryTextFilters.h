#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace murmurelle {

// Is this word valid in French or English? Called on the history's own queue, so it must be safe to
// call from any thread.
using WordValidity = std::function<bool(std::string_view word)>;

// The text tests of recording that need no database.
struct HistoryTextFilters {
    // Lowercase, whitespace runs collapsed to one space, ends trimmed, last 64 characters: the key that
    // finds entries written after the same context. Canonically equivalent texts give the same key.
    static std::string normalize(std::string_view text);
    // A text that starts with a stray letter and a space, the end of a word cut before it. The French
    // one-letter words pass.
    static bool looksLikeFragment(std::string_view text);
    // The accepted text only finishes a word begun in the context, and neither the joined word nor the
    // piece is a word.
    static bool isTruncatedFragment(std::string_view contextBefore, std::string_view accepted,
                                    const WordValidity& isValidWord);
    // The longest run of word characters at the end / the start of the text.
    static std::string_view leadingWordRun(std::string_view text);
};

}  // namespace murmurelle
