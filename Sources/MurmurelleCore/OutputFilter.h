#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

class LanguageRecognizer;

// The text rules for model output: word runs, the cuts to one line, one sentence or a number of
// words, French spacing, and the tests that reject a continuation because it repeats the user, echoes
// the prompt, is degenerate or is in the wrong language. Characters are grapheme clusters; every
// operation is pure and may run on any thread.
struct OutputFilter {
    OutputFilter() = delete;

    // The mid-word paths reject a continuation whose echo score reaches this.
    static constexpr double continuationEchoThreshold = 0.5;
    static constexpr double languageGuardMinConfidence = 0.5;
    static constexpr int languageGuardMinChars = 4;

    // Lower case; the model sometimes answers with the head of the instruction instead of text.
    static constexpr std::array<std::string_view, 6> instructionEchoMarkers = {
        "voici le texte à continuer",     "voici le texte a continuer", "texte à continuer", "suite du texte",
        "you are an inline autocomplete", "continue the user"};

    // A letter, a number, the apostrophe, the right single quotation mark or the hyphen-minus.
    static bool isWordChar(std::string_view character);

    // The text without its trailing run of word characters, and that run.
    static std::string stripTrailingPartialWord(std::string_view text);
    static std::string leadingWordRun(std::string_view text);
    // The leading run of letters and numbers (no apostrophe, no hyphen).
    static std::string leadingPlainRun(std::string_view text);

    // The ghost without the longest start of 2 characters or more that repeats the end of `prefix`.
    static std::string stripPrefixOverlap(std::string_view ghost, std::string_view prefix);
    // Text on its way into another application's field or into the history, whatever produced it
    // (the model, the history, the instruction model, the emoji table, the spelling checker, the
    // user): without the controls that model text already loses, NUL, escape sequences, the bell and
    // the bidirectional controls among them, which would hide or reorder what the field shows.
    static std::string forHostField(std::string_view text);
    // The first non-empty line.
    static std::string singleLine(std::string_view text);
    // Cut after the first sentence end, then to `max` words.
    static std::string capToWords(std::string_view text, int max);
    // A space before ? ! ; : that follows a letter, unless a number, "/" or another of them follows.
    static std::string normalizeFrenchTypography(std::string_view text);
    // Lower case, letters and numbers kept, every other run one space, trimmed. The result is in NFC,
    // so that canonically equivalent texts give the same bytes.
    static std::string normalizeForRepeatCheck(std::string_view text);

    // The ghost starts with what the user has just written (the word being typed left out).
    static bool ghostIsRepeatingPrefix(std::string_view ghost, std::string_view prefix);
    // Right after a sentence end, the ghost restarts one of the last three sentences.
    static bool ghostEchoesRecentSentenceStart(std::string_view ghost, std::string_view prefix);
    // The ghost copies the head of the prompt's context, or dumps it into an (almost) empty field.
    static bool echoesContextPreamble(std::string_view ghost, std::string_view contextPreamble,
                                      std::string_view userTail, int frameHeadMinChars, int emptyTailMaxChars,
                                      int dumpMinChars);
    static bool echoesInstruction(std::string_view text);
    // Words split into single letters that no language writes alone ("l avion").
    static bool isFragmentedGhost(std::string_view text);
    // Blank, fragmented, an ordinal alone, or without any letter.
    static bool isDegenerateGhost(std::string_view text);
    // The share, 0 to 1, of the ghost's distinct words already in the tail's last sentence.
    static double echoScore(std::string_view ghost, std::string_view tail);
    // The ghost is, with enough confidence, in another language than the code `expected` ("fr").
    static bool languageMismatch(std::string_view ghost, std::optional<std::string_view> expected,
                                 const LanguageRecognizer& recognizer);

    // Offered for the paths that may want them; the application does not call them.
    // The first one to three words of the ghost repeat the last words of the prefix.
    static bool ghostEchoesAdjacent(std::string_view prefix, std::string_view ghost);
    // A run of word characters followed by another character.
    static bool hasCompletedFirstWord(std::string_view text);
    // The word being typed followed by the ghost's leading letters, when the ghost goes on inside it.
    static std::optional<std::string> midWordCandidate(std::string_view userTail, std::string_view ghost);
};

}  // namespace murmurelle
