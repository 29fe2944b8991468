/*
 * Turns the raw text a model has generated so far into a verdict: show this ghost, drop it and
 * keep generating, or reset. filterChunk first cleans and shortens the text, then tests the
 * shortened form against the user's tail, the instructions and the context preamble, and last
 * removes an unfinished elision. No state is kept between calls, so the whole accumulated text is
 * passed in again, not just the newest piece. The order matters, because each step works on what
 * the one before left.
 */
#include "MurmurelleCore/ChunkFilter.h"
#include "MurmurelleBase/WordRuns.h"

#include "MurmurelleCore/FilterText.h"
#include "MurmurelleCore/OutputFilter.h"
#include "MurmurelleCore/SuggestionPolicyTuning.h"

#include "MurmurelleBase/Regex.h"
#include "MurmurelleBase/Text.h"

#include <algorithm>
#include <array>

namespace murmurelle {

namespace {

using Tuning = SuggestionPolicy::Tuning;

// After one of these the last word is finished, so it counts towards the word limit.
constexpr std::array<std::string_view, 11> kWordBoundaryPunct = {".",      ",", ";", ":", "!",     "?",
                                                                 "\u2026", ")", "]", "}", "\u00BB"};

// Tags the model copies from web text; the counted repetitions keep one match short.
const Regex& markupPattern() {
    // A letter must follow the bracket or its one optional mark, so "</div>" goes while "a < b"
    // stays. A tag still lacking its ">" is not matched.
    static const Regex pattern("<[/!?]?[A-Za-z][A-Za-z0-9]{0,15}\\s*[^>]{0,32}>");
    return pattern;
}

// "**", "__" and "`" are Markdown; U+FFFD is what the engine renders for a token that holds part of a
// character.
constexpr std::array<std::string_view, 4> kRemovedPieces = {"**", "__", "`", "\uFFFD"};

// Compares bytes, so `scalars` has to be ASCII. A CR LF pair, one grapheme of two bytes, passes
// when both are in the set.
bool consistsOf(std::string_view character, std::string_view scalars) {
    return !character.empty() && character.find_first_not_of(scalars) == std::string_view::npos;
}

std::string_view withoutLeading(std::string_view text, std::string_view scalars) {
    std::size_t start = 0;
    for (const auto character : text::graphemes(text)) {
        if (!consistsOf(character, scalars)) break;
        start += character.size();
    }
    return text.substr(start);
}

// Up to the first character that holds a line feed (a CR LF pair is one character).
std::string_view firstLine(std::string_view text) {
    std::size_t end = 0;
    for (const auto character : text::graphemes(text)) {
        if (character.find('\n') != std::string_view::npos) break;
        end += character.size();
    }
    return text.substr(0, end);
}

std::string removingAll(std::string text, std::string_view piece) {
    // The search resumes at the cut itself, so what slides into the gap is examined too: "****"
    // vanishes in two passes, and "***" leaves "*".
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
    return text;
}

bool endsWordBoundary(std::string_view text) {
    const auto last = text::lastGrapheme(text);
    if (last.empty()) return false;
    return text::isWhitespaceGrapheme(last) ||
           std::find(kWordBoundaryPunct.begin(), kWordBoundaryPunct.end(), last) != kWordBoundaryPunct.end();
}

ChunkFilter::Result dropped(ChunkFilter::DropReason reason) {
    return {ChunkVerdict::dropKeepGenerating(), reason, false, false};
}

}  // namespace

ChunkFilter::Result ChunkFilter::filterChunk(std::string_view accumulated, std::string_view userTail,
                                             bool caretAfterSpace, std::int64_t maxWords,
                                             std::string_view contextPreamble) {
    // Malformed bytes read as U+FFFD, which the markup step removes with the engine's own.
    std::string t = text::isValidUtf8(accumulated) ? std::string(accumulated) : text::validUtf8(accumulated);
    // An accepted ghost is typed into the user's document: no terminal escape, no invisible reordering.
    t = FilterText::withoutControlCharacters(t);

    t = OutputFilter::stripPrefixOverlap(t, userTail);
    // Leading line breaks must go before firstLine, which would otherwise return nothing for a
    // text that opens with one. Spaces go only when the caret already follows a space; elsewhere a
    // leading space separates the ghost from the word before it.
    t = std::string(withoutLeading(t, caretAfterSpace ? std::string_view("\n\r \t") : std::string_view("\n\r")));
    t = std::string(firstLine(t));

    t = markupPattern().replaceAllLiteral(t, "");
    for (const auto piece : kRemovedPieces) t = removingAll(std::move(t), piece);

    bool sentenceComplete = false;
    if (auto cut = FilterText::cutAfterFirstSentenceEnd(t)) {
        t = std::move(*cut);
        sentenceComplete = true;
    }

    // A negative limit counts as 0, and with 0 the cap is reached at once, even by an empty text.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(maxWords, 0));
    const std::size_t wordCount = FilterText::words(t).size();
    // The last word may still be growing, so it counts only once a blank or punctuation closes it.
    // With a limit of 3, "one two three" has 2 complete words and generation may go on, while "one
    // two three fo" has 3 and is cut to the first three. The counting must precede the cut, which
    // can remove the very text that shows the third word is finished.
    const std::size_t completeWords = endsWordBoundary(t) ? wordCount : (wordCount == 0 ? 0 : wordCount - 1);
    if (auto capped = FilterText::keepFirstWords(t, limit)) t = std::move(*capped);
    const bool reachedWordCap = completeWords >= limit;

    // The first test that matches decides. The two repetition tests ask for a reset and give no
    // reason; the ones after them drop the chunk with a reason and let generation continue.
    if (OutputFilter::ghostIsRepeatingPrefix(t, userTail)) return {ChunkVerdict::reset(), std::nullopt, false, false};
    if (OutputFilter::ghostEchoesRecentSentenceStart(t, userTail))
        return {ChunkVerdict::reset(), std::nullopt, false, false};
    if (OutputFilter::isDegenerateGhost(t)) return dropped(DropReason::degenerate);
    if (OutputFilter::echoesInstruction(t)) return dropped(DropReason::instructionEcho);
    if (OutputFilter::echoesContextPreamble(t, contextPreamble, userTail, Tuning::contextEchoFrameHeadMinChars,
                                            Tuning::contextEchoEmptyTailMaxChars, Tuning::contextEchoDumpMinChars))
        return dropped(DropReason::contextEcho);

    std::string stripped = stripTrailingDanglingElision(t);
    if (stripped == t) return {ChunkVerdict::emit(std::move(t)), std::nullopt, sentenceComplete, reachedWordCap};
    // A ghost that was nothing but an elision, such as "l'", has no text left to show. Otherwise
    // the shortened text keeps the sentence and word-cap flags worked out before the strip.
    if (FilterText::trimmedBlanks(stripped).empty()) return dropped(DropReason::degenerate);
    return {ChunkVerdict::emit(std::move(stripped)), std::nullopt, sentenceComplete, reachedWordCap};
}

std::string ChunkFilter::stripTrailingDanglingElision(std::string_view text) {
    std::string out(text);
    // Removing one run can expose another: "dit qu' l'" loses "l'" and its space, then "qu'" and
    // its space, and ends as "dit". The loop stops at a run that does not end in an apostrophe or
    // hyphen, or when no run is left.
    while (!out.empty()) {
        const std::string run = std::string(wordRuns::trailingPartialWord(out));
        if (run.empty()) break;
        const auto last = text::lastGrapheme(run);
        if (last != "'" && last != "\u2019" && last != "-") break;
        out.resize(out.size() - run.size());
        if (!out.empty() && out.back() == ' ') out.pop_back();
    }
    return out;
}

}  // namespace murmurelle
