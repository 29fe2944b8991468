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
    // A typed text whose first word is cut: it starts with a lower-case letter and its first run of
    // word characters is no word ("rme que la ", "onfirme que la "). Never without a word test.
    static bool startsInsideWord(std::string_view text, const WordValidity& isValidWord);
    // The text from its first whole word, for a text known to begin at a cut: the piece of a word
    // before the first space and the spaces after it go. The whole text when it holds no later word.
    static std::string_view fromFirstWholeWord(std::string_view text);
    // At most the last `maxChars` characters, from the start of a word when the cut falls inside one
    // (unless the piece holds no word start at all).
    static std::string_view wordAlignedSuffix(std::string_view text, std::size_t maxChars);
    // The longest run of word characters at the end / the start of the text.
    static std::string_view leadingWordRun(std::string_view text);
};

}  // namespace murmurelle
