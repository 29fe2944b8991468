#pragma once

#include "MurmurelleTyping/TypoSuggestion.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

class SpellChecker;

// Decides whether a word the user typed is a typo, and what should replace it, on the shared spell
// checker (French first, then English). It corrects only what both languages reject as a whole, when
// the best guess is close and not tied with another. Holds no state of its own, so every instance
// shares the checker's ignore list; callable from any thread, never logs.
//
// Caret indices count characters (grapheme clusters) from the start of the text.
//
// The text up to the caret and the number of characters it holds, as a pass has them: asked this
// way, only the end of the text is read, however long the document.
struct TextBeforeCaret {
    std::string_view text;
    std::size_t characters = 0;
};

class TypoDetector {
public:
    static constexpr std::size_t minWordLength = 3;
    static constexpr std::size_t maxLevenshtein = 2;

    explicit TypoDetector(SpellChecker& checker);

    // The correction for the word that ends before the caret, with nothing but spaces or punctuation
    // between them. Nothing as well while the checker is still working out its guesses in the
    // background: asking again later gets the answer.
    std::optional<TypoSuggestion> checkLastWord(std::string_view text, std::ptrdiff_t caretIndex) const;
    std::optional<TypoSuggestion> checkLastWord(TextBeforeCaret before) const;

    // A word of the text, with where it stands in characters.
    struct Word {
        std::string text;
        CharacterRange range;
    };
    // What `checkLastWord` checks, in two steps: the word, found walking back from the caret, and its
    // check, which asks the spell checker. A caller that keeps the word of a text it has seen before
    // only checks it again (the guesses may have been worked out meanwhile).
    static std::optional<Word> lastWord(TextBeforeCaret before);
    std::optional<TypoSuggestion> check(std::optional<Word> word) const;

    // Whether the word the caret touches from the right is rejected by both languages. Asks no guesses.
    bool currentWordLooksSuspect(std::string_view text, std::ptrdiff_t caretIndex) const;
    bool currentWordLooksSuspect(TextBeforeCaret before) const;

    // Whether a word or short text passes: blank text does; otherwise some language must accept it.
    // `language` is a language name as a detector reports it ("French"); it is asked first.
    bool isValidWord(std::string_view word, std::optional<std::string_view> language = std::nullopt) const;

    // Accepts the word from now on, in every detector of the process.
    void ignore(std::string_view word) const;

    // The spell-checker code of a language name ("French" gives "fr"); nothing for other names.
    static std::optional<std::string_view> spellLanguageCode(std::optional<std::string_view> languageName);

private:
    enum class Outcome { accepted, noUsableGuess, guess, pending };
    struct Candidate {
        Outcome outcome = Outcome::noUsableGuess;
        std::string guess;
    };

    static std::optional<Word> lastWord(std::string_view text, std::ptrdiff_t caretIndex);
    static std::optional<Word> wordContainingCaret(std::string_view text, std::ptrdiff_t caretIndex);
    static std::optional<Word> wordEndingAtCaret(TextBeforeCaret before);
    bool looksSuspect(const std::optional<Word>& word) const;
    bool isAccepted(std::string_view word, std::string_view language) const;
    Candidate candidateGuess(const std::string& word, std::string_view language) const;
    std::optional<std::string> bestGuess(const std::string& word) const;

    SpellChecker& checker_;
};

}  // namespace murmurelle
