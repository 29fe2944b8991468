/*
 * Checks ChunkFilter::filterChunk, which judges the text a model has generated so far and either
 * emits a cleaned version, resets, or drops it while generation goes on. Each table row gives the
 * text, what the user typed before the caret, the word limit and the context; check compares the
 * whole result, flags and drop reason included. The last tests cover trailing elisions, verdict
 * equality and control characters.
 */
#include "MurmurelleCore/ChunkFilter.h"

#include <gtest/gtest.h>

#include <ostream>

namespace murmurelle {

// GoogleTest finds this printer through the namespace of its argument, so it must stay outside the
// unnamed namespace; inside, failures would not use it.
void PrintTo(const ChunkFilter::Result& result, std::ostream* out) {
    switch (result.verdict.kind()) {
        case ChunkVerdict::Kind::emit: *out << "emit('" << result.verdict.text() << "')"; break;
        case ChunkVerdict::Kind::reset: *out << "reset"; break;
        case ChunkVerdict::Kind::dropKeepGenerating: *out << "drop"; break;
    }
    if (result.drop) *out << " reason " << static_cast<int>(*result.drop);
    *out << " sentence " << result.sentenceComplete << " cap " << result.reachedWordCap;
}

namespace {

using Reason = ChunkFilter::DropReason;
using Result = ChunkFilter::Result;

Result emitted(std::string text, bool sentence = false, bool cap = false) {
    return {ChunkVerdict::emit(std::move(text)), std::nullopt, sentence, cap};
}
// A reset has no drop reason, unlike a drop, so a test can tell the two apart by more than the
// verdict.
Result reset() {
    return {ChunkVerdict::reset(), std::nullopt, false, false};
}
Result dropped(Reason reason) {
    return {ChunkVerdict::dropKeepGenerating(), reason, false, false};
}

// Rows name only the fields they change, in declaration order as designated initializers require.
// The default tail ends in a space, which agrees with caretAfterSpace; a row that changes one
// often has to change the other.
struct Case {
    std::string_view accumulated;
    std::string_view userTail = "Je t'écris ";
    bool caretAfterSpace = true;
    std::int64_t maxWords = 8;
    std::string_view context = "";
    Result expected;
};

void check(const Case& c) {
    SCOPED_TRACE(std::string("'") + std::string(c.accumulated) + "' after '" + std::string(c.userTail) + "'");
    EXPECT_EQ(ChunkFilter::filterChunk(c.accumulated, c.userTail, c.caretAfterSpace, c.maxWords, c.context),
              c.expected);
}

TEST(ChunkFilterTest, CleansTheText) {
    // The start depends on the tail. After "Merci beau" the typed part is taken off "beaucoup
    // pour", leaving "coup pour". A leading space is kept after "Oui" but dropped when the caret
    // already follows a space. Leading line breaks are skipped, while a later one ends the text.
    const Case kCases[] = {
        {.accumulated = "beaucoup pour",
         .userTail = "Merci beau",
         .caretAfterSpace = false,
         .expected = emitted("coup pour")},
        {.accumulated = " et puis", .userTail = "Oui", .caretAfterSpace = false, .expected = emitted(" et puis")},
        {.accumulated = " et puis", .userTail = "Oui ", .caretAfterSpace = true, .expected = emitted("et puis")},
        {.accumulated = "\nBonjour", .caretAfterSpace = false, .expected = emitted("Bonjour")},
        {.accumulated = "\r\n\tBonjour", .caretAfterSpace = true, .expected = emitted("Bonjour")},
        {.accumulated = "Bonjour\nMadame", .expected = emitted("Bonjour")},
        {.accumulated = "Bonjour\r\nMadame", .expected = emitted("Bonjour")},
        {.accumulated = "<b>Bonjour</b>", .expected = emitted("Bonjour")},
        {.accumulated = "<div class=\"x\">salut</div> toi", .expected = emitted("salut toi")},
        {.accumulated = "**merci**", .expected = emitted("merci")},
        {.accumulated = "__mer`ci`__", .expected = emitted("merci")},
        {.accumulated = "merci\uFFFD", .expected = emitted("merci")},
        {.accumulated = "merci \xC3", .expected = emitted("merci ")},              // half a character from the engine
        {.accumulated = "2 < 3 et 5 > 4", .expected = emitted("2 < 3 et 5 > 4")},  // not a tag
    };
    for (const auto& c : kCases) check(c);
}

TEST(ChunkFilterTest, SentenceEndAndWordLimit) {
    // A sentence counts as complete only when something follows it: "Fin." sets no flag, "Oh. Oui"
    // is cut to "Oh.". The word cap works alike: with a limit of 3, "un deux trois" is not yet
    // capped, because trois may still grow, whereas a following space, comma or word shows that it
    // is finished. A limit of zero or less leaves nothing to emit.
    const Case kCases[] = {
        {.accumulated = "Oui ! Bien sûr. Merci", .expected = emitted("Oui ! Bien sûr.", true)},
        {.accumulated = "Fin.", .expected = emitted("Fin.")},
        {.accumulated = "a. ", .expected = emitted("a. ")},  // 3 characters are never cut
        {.accumulated = "Oh. Oui", .expected = emitted("Oh.", true)},
        {.accumulated = "Ok? Oui", .expected = emitted("Ok?", true)},
        {.accumulated = "  Bon. Et", .caretAfterSpace = false, .expected = emitted(" Bon.", true)},
        {.accumulated = "un deux trois", .maxWords = 3, .expected = emitted("un deux trois")},
        {.accumulated = "un deux trois ", .maxWords = 3, .expected = emitted("un deux trois ", false, true)},
        {.accumulated = "un deux trois,", .maxWords = 3, .expected = emitted("un deux trois,", false, true)},
        {.accumulated = "un deux trois quatre", .maxWords = 3, .expected = emitted("un deux trois", false, true)},
        {.accumulated = " un deux trois quatre",
         .userTail = "Oui",
         .caretAfterSpace = false,
         .maxWords = 3,
         .expected = emitted(" un deux trois", false, true)},
        {.accumulated = "un deux. trois", .maxWords = 2, .expected = emitted("un deux.", true, true)},
        {.accumulated = "un deux", .maxWords = 0, .expected = dropped(Reason::degenerate)},
        {.accumulated = "un deux", .maxWords = -4, .expected = dropped(Reason::degenerate)},
    };
    for (const auto& c : kCases) check(c);
}

TEST(ChunkFilterTest, RejectionsInTheirOrder) {
    // The reason shows which test fired. "Bonjour Marc" is a repeat although "comm", a word still
    // being typed, follows it in the tail. "App Mail Fenêtre" is an echo only because the context
    // holds those words; the same text with an empty context is emitted.
    const Case kCases[] = {
        {.accumulated = "", .expected = dropped(Reason::degenerate)},
        {.accumulated = " \n \r\n", .expected = dropped(Reason::degenerate)},
        {.accumulated = "12.", .expected = dropped(Reason::degenerate)},
        {.accumulated = "l avion", .expected = dropped(Reason::degenerate)},
        // The repeat test comes first: a text without letters would also be degenerate.
        {.accumulated = "12345", .userTail = "Voici le code 12345 ", .expected = reset()},
        {.accumulated = "Bonjour Marc",
         .userTail = "Je disais : Bonjour Marc, comm",
         .caretAfterSpace = false,
         .expected = reset()},
        {.accumulated = "Merci pour votre", .userTail = "Merci pour votre aide. ", .expected = reset()},
        {.accumulated = "Voici le texte à continuer :", .expected = dropped(Reason::instructionEcho)},
        {.accumulated = "App Mail Fenêtre",
         .context = "App: Mail. Fenêtre: Réponse",
         .expected = dropped(Reason::contextEcho)},
        {.accumulated = "App Mail Fenêtre", .context = "", .expected = emitted("App Mail Fenêtre")},
        {.accumulated = "Réponse à Julie au sujet",
         .userTail = "",
         .context = "App: Mail. Réponse à Julie au sujet du devis",
         .expected = dropped(Reason::contextEcho)},
    };
    for (const auto& c : kCases) check(c);
}

TEST(ChunkFilterTest, DanglingElisionIsHeldBack) {
    // An elided word or trailing hyphen waits for what follows it. With a limit of 4, "un deux
    // trois l'" emits three words and reports no cap, since the fourth is held back. When the
    // elision is the whole text, nothing remains and the chunk is dropped.
    const Case kCases[] = {
        {.accumulated = "je vais chez l'", .expected = emitted("je vais chez")},
        {.accumulated = "je vais jusqu\u2019", .expected = emitted("je vais")},
        {.accumulated = "il peut- ", .expected = emitted("il peut- ")},  // a space follows: not dangling
        {.accumulated = "un deux trois l'", .maxWords = 4, .expected = emitted("un deux trois")},
        {.accumulated = "l'", .expected = dropped(Reason::degenerate)},
        {.accumulated = "Oui c'est-à-", .expected = emitted("Oui")},
    };
    for (const auto& c : kCases) check(c);

    // The stripping repeats until the last word is complete: "de l' d'" loses d', then l', and
    // ends as "de", without the space before them. An apostrophe inside a word, as in
    // "aujourd'hui", does not count.
    const struct {
        std::string_view text, expected;
    } kStrips[] = {
        {"je vais chez l'", "je vais chez"},
        {"c'est-à-", ""},
        {"demain.", "demain."},
        {"aujourd'hui", "aujourd'hui"},
        {"", ""},
        {"de l' d'", "de"},
        {"vers l\u2019", "vers"},
        {"x -", "x"},
    };
    for (const auto& c : kStrips) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ChunkFilter::stripTrailingDanglingElision(c.text), c.expected);
    }
}

TEST(ChunkFilterTest, VerdictEquality) {
    EXPECT_EQ(ChunkVerdict::emit("a"), ChunkVerdict::emit("a"));
    EXPECT_NE(ChunkVerdict::emit("a"), ChunkVerdict::emit("b"));
    // The kind is compared as well as the text, so emitting an empty string is not the same as a
    // reset.
    EXPECT_NE(ChunkVerdict::emit(""), ChunkVerdict::reset());
    EXPECT_EQ(ChunkVerdict::reset(), ChunkVerdict::reset());
}

// An accepted ghost is typed into the user's document: nothing that drives a terminal, rings, erases
// or reorders the text on screen may come through.
TEST(ChunkFilterTest, ControlCharactersNeverReachTheGhost) {
    // The NUL row passes its length because a plain literal would end at the first NUL; 8 also
    // takes in the terminator, so two NULs must go. Escape sequences go whole: removing the escape
    // byte alone would leave "[31m" in the ghost. The split literal keeps the compiler from
    // reading the c as another hexadecimal digit.
    const struct {
        std::string_view label;
        std::string_view model;
        std::string_view ghost;
    } cases[] = {
        {"NUL", std::string_view("que\0 tu", 8), "que tu"},
        {"escape sequence", "que \x1b[31mtu\x1b[0m viens", "que tu viens"},
        {"lone escape", "que\x1b tu", "que tu"},
        {"two-character escape",
         "que \x1b"
         "ctu",
         "que tu"},
        {"backspace and bell", "que\b\a tu", "que tu"},
        {"DEL and a C1 control", "que\x7f\u0085 tu", "que tu"},
        {"bidirectional override", "que \u202Etu\u202C viens", "que tu viens"},
        {"bidirectional isolate", "que \u2066tu\u2069 viens", "que tu viens"},
        {"byte-order mark", "\uFEFFque tu", "que tu"},
        {"tab kept", "que\ttu", "que\ttu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label));
        const Result result = ChunkFilter::filterChunk(c.model, "Je t'écris ", true, 8, "");
        // Stops this test if the chunk was not emitted, since the text compared next belongs to an
        // emit verdict.
        ASSERT_EQ(result.verdict.kind(), ChunkVerdict::Kind::emit);
        EXPECT_EQ(result.verdict.text(), c.ghost);
    }
}

}  // namespace
}  // namespace murmurelle
