#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// A stretch of checked text, counted in UTF-16 code units: callers compare it with a word's UTF-16
// length to tell a wholly flagged word from one flagged only in part.
struct SpellRange {
    std::size_t location = 0;
    std::size_t length = 0;

    bool operator==(const SpellRange&) const = default;
};

// The one spell checker of the process. Every call names its language ("fr", "en"); the ignore list
// is shared by every caller. Any thread may call; no call throws. A language without a dictionary
// accepts every word and has neither guesses nor completions.
class SpellChecker {
public:
    virtual ~SpellChecker() = default;

    // The first misspelled word of `text`, or nothing when every word passes.
    virtual std::optional<SpellRange> firstMisspelledRange(std::string_view text, std::string_view language) = 0;

    // Replacements for the whole of `word`, best first (possibly none). Nothing means "not known
    // yet": the guesses are being worked out away from the calling thread, and a later call gets them.
    virtual std::optional<std::vector<std::string>> guesses(std::string_view word, std::string_view language) = 0;

    // Whole words beginning with `partialWord` (ignoring case), likeliest first; fast enough for
    // every keystroke.
    virtual std::vector<std::string> completions(std::string_view partialWord, std::string_view language) = 0;

    // Accepts `word` in every language from now on, until the process ends.
    virtual void ignoreWord(std::string_view word) = 0;

    virtual bool hasDictionary(std::string_view language) const = 0;
    // Without a word list a language has no completions, though it may still check words.
    virtual bool hasWordList(std::string_view language) const = 0;
};

}  // namespace murmurelle
