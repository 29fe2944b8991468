/*
 * Checks the text rules that trim, reshape or reject a ghost, the continuation offered after the
 * user's text. One group of functions cuts and respaces the ghost; another compares it with the
 * user's text, the prompt or the expected language and answers yes or no. The functions are called
 * directly on strings and share no state, so each test stands alone. Several tables mix composed
 * and decomposed accents because both spellings have to give the same result.
 */
#include "MurmurelleBase/WordRuns.h"
#include "MurmurelleCore/OutputFilter.h"

#include "MurmurelleTesting/FakeLanguageRecognizer.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

// Stripped and trailing parts add up to the input again in each row. A leading word run goes
// through apostrophes and hyphens, while a plain run stops at them: "aujourd'hui" gives "aujourd".
// Combining accents belong to their letter in both. An opening bracket leaves both leading runs
// empty, because they must start at the first character.
TEST(OutputFilterTest, WordRuns) {
    const struct {
        std::string_view text, stripped, trailing, leadingWord, leadingPlain;
    } kCases[] = {
        {"Bonjour Mar", "Bonjour ", "Mar", "Bonjour", "Bonjour"},
        {"Bonjour ", "Bonjour ", "", "Bonjour", "Bonjour"},
        {"aujourd'hui", "", "aujourd'hui", "aujourd'hui", "aujourd"},
        {"c\u2019est-à dire", "c\u2019est-à ", "dire", "c\u2019est-à", "c"},
        {"", "", "", "", ""},
        {"(12h30", "(", "12h30", "", ""},
        {"re\u0301sume\u0301", "", "re\u0301sume\u0301", "re\u0301sume\u0301", "re\u0301sume\u0301"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OutputFilter::stripTrailingPartialWord(c.text), c.stripped);
        EXPECT_EQ(std::string(wordRuns::trailingPartialWord(c.text)), c.trailing);
        EXPECT_EQ(OutputFilter::leadingWordRun(c.text), c.leadingWord);
        EXPECT_EQ(OutputFilter::leadingPlainRun(c.text), c.leadingPlain);
    }
    // A first word is complete only once something follows it. With a leading space there is no
    // word at the start, so the answer is no even though "merci" is there.
    EXPECT_TRUE(OutputFilter::hasCompletedFirstWord("merci "));
    EXPECT_FALSE(OutputFilter::hasCompletedFirstWord("merci"));
    EXPECT_FALSE(OutputFilter::hasCompletedFirstWord(" merci"));
}

// The end of the prefix is matched against the start of the ghost, and the shared part is cut from
// the ghost. "toujours" ends in "urs", so "urs de la" becomes " de la". Two characters are enough,
// as the "ab" row shows.
TEST(OutputFilterTest, StripPrefixOverlap) {
    const struct {
        std::string_view ghost, prefix, expected;
    } kCases[] = {
        {"urs de la", "depuis toujours", " de la"},
        {"un jour", "vu", "un jour"},  // one character of overlap is chance, not a repeat
        {"beaucoup pour", "Merci beau", "coup pour"},
        {"Merci beaucoup", "Merci beau", "coup"},  // the longest overlap
        {"ab", "ab", ""},
        {"", "depuis", ""},
        {"de la", "", "de la"},
        // A decomposed accent in the user's text matches the model's composed one.
        {"\u00e9t\u00e9 chaud", "Un e\u0301te\u0301", " chaud"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.ghost);
        EXPECT_EQ(OutputFilter::stripPrefixOverlap(c.ghost, c.prefix), c.expected);
    }
}

TEST(OutputFilterTest, CutsToOneLineAndToWords) {
    // Leading line breaks are skipped before the cut; otherwise a ghost that opens with a newline
    // would come out empty. The Unicode line separator ends a line just as "\n" does.
    EXPECT_EQ(OutputFilter::singleLine("\n\nBonjour\nMerci"), "Bonjour");
    EXPECT_EQ(OutputFilter::singleLine("Bonjour\u2028Merci"), "Bonjour");
    EXPECT_EQ(OutputFilter::singleLine("\r\n\r\n"), "");
    EXPECT_EQ(OutputFilter::singleLine("Bonjour"), "Bonjour");

    // A sentence end is looked for as well as the word limit, so " Merci. À demain" stops after
    // one word although six are allowed. A leading space is kept and does not count as a word. In
    // the "Oui! Non." row the full stop wins over the earlier exclamation mark, which leaves two
    // sentences.
    const struct {
        std::string_view text;
        int max;
        std::string_view expected;
    } kCases[] = {
        {" Merci. À demain", 6, " Merci."},
        {"un deux trois", 2, "un deux"},
        {" un deux trois", 2, " un deux"},
        {"Oui! Non. Peut-être", 6, "Oui! Non."},  // separators in list order, not by position
        {"a. ", 6, "a. "},                        // below 4 characters no sentence cut
        {"ab. c", 6, "ab."},
        {"Fin.", 6, "Fin."},
        {"un deux", 0, ""},
        {"Vraiment\u2026 oui", 6, "Vraiment\u2026"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OutputFilter::capToWords(c.text, c.max), c.expected);
    }
}

// A space goes in before "!", "?", ":" and ";" when they follow a word. Times and paths stay whole
// because a mark followed by a digit or slash is left alone, and so is a cluster such as "?!".
// Text that already has the space is unchanged, so a second pass over "Bonjour !" adds nothing.
TEST(OutputFilterTest, FrenchTypography) {
    const struct {
        std::string_view text, expected;
    } kCases[] = {
        {"Bonjour!", "Bonjour !"},
        {"voici: la liste", "voici : la liste"},
        {"Vraiment?", "Vraiment ?"},
        {"Quoi?!", "Quoi?!"},
        {"10:30", "10:30"},
        {"note:1", "note:1"},
        {"page:/2", "page:/2"},
        {"Bonjour !", "Bonjour !"},
        {"a;b", "a ;b"},
        {"", ""},
        {"!", "!"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OutputFilter::normalizeFrenchTypography(c.text), c.expected);
    }
}

// Punctuation becomes a word break, runs of breaks shrink to one space and the ends are trimmed,
// so "l'ÉTÉ" turns into two words. Case is folded, but accents stay and are composed, which keeps
// "à" distinct from "a". Punctuation alone leaves an empty string.
TEST(OutputFilterTest, NormalizedFormForRepeatChecks) {
    EXPECT_EQ(OutputFilter::normalizeForRepeatCheck("Bonjour, Marc !"), "bonjour marc");
    EXPECT_EQ(OutputFilter::normalizeForRepeatCheck("  -- À  l'ÉTÉ 2024 --"), "à l été 2024");
    EXPECT_EQ(OutputFilter::normalizeForRepeatCheck("A\u0300 demain"), "\u00e0 demain");
    EXPECT_EQ(OutputFilter::normalizeForRepeatCheck("?!"), "");
}

// Two separate checks run on each row. The first asks whether the ghost says again what the prefix
// ends with: without "comm", the first prefix ends in "bonjour marc". The second asks whether the
// ghost opens like a recent finished sentence, which is why "Merci pour votre aide" counts with
// its full stop and not without it.
TEST(OutputFilterTest, RepeatsOfTheUser) {
    const struct {
        std::string_view ghost, prefix;
        bool repeating, sentenceEcho;
    } kCases[] = {
        // The word being typed ("comm") is left out before the comparison.
        {"Bonjour Marc", "Je disais : Bonjour Marc, comm", true, false},
        {"Bonjour Marc", "Je disais bonjour Marc et ", false, false},
        {"Merci pour votre", "Merci pour votre aide. ", false, true},
        {"Merci pour votre", "Merci pour votre aide ", false, false},
        {"Merci", "Oui. Merci pour tout. ", false, true},
        {"Bonne journée", "Bonne nuit. Bonne journée à vous ! ", false, true},
        {"Bonne", "Un. Bonne chance. Deux. Trois. Quatre. ", false, false},           // only the last three sentences
        {"Merc", "Merci pour votre aide. ", false, false},                            // under 5 characters
        {"Merci pour votre aide et encore", "Merci pour votre aide. ", true, false},  // longer than the sentence
        {"le code 12345", "voici le code 12345 ", true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.ghost) + " | " + std::string(c.prefix));
        EXPECT_EQ(OutputFilter::ghostIsRepeatingPrefix(c.ghost, c.prefix), c.repeating);
        EXPECT_EQ(OutputFilter::ghostEchoesRecentSentenceStart(c.ghost, c.prefix), c.sentenceEcho);
    }
    // The end of the first text is compared with the start of the second. One shared word is
    // enough ("que"), and so is a longer run ("pense que").
    EXPECT_TRUE(OutputFilter::ghostEchoesAdjacent("je pense que", "que nous"));
    EXPECT_TRUE(OutputFilter::ghostEchoesAdjacent("je pense que", "pense que oui"));
    EXPECT_FALSE(OutputFilter::ghostEchoesAdjacent("je pense que", "nous irons"));
    EXPECT_FALSE(OutputFilter::ghostEchoesAdjacent("", "nous"));
}

TEST(OutputFilterTest, EchoesOfThePrompt) {
    // Instruction phrases are found anywhere in the ghost and in any case. Sharing only the
    // opening words "voici le texte" is not enough, since a user may well write that.
    EXPECT_TRUE(OutputFilter::echoesInstruction("Voici le texte à continuer :"));
    EXPECT_TRUE(OutputFilter::echoesInstruction("Sure. YOU ARE AN INLINE AUTOCOMPLETE"));
    EXPECT_TRUE(OutputFilter::echoesInstruction("la suite du texte"));
    EXPECT_FALSE(OutputFilter::echoesInstruction("voici le texte que tu voulais"));

    // Normalised, this reads "app mail fenêtre réponse à julie". A ghost can echo it in two ways:
    // by repeating its head, from 8 characters, or by copying any part of it, from 16, while the
    // field is empty. "réponse à" has 9 characters but is not the head, so it fails both.
    const std::string_view context = "App: Mail. Fenêtre: Réponse à Julie";
    const struct {
        std::string_view ghost, context, tail;
        bool echoes;
    } kCases[] = {
        {"App Mail Fenêtre", context, "Bonjour ", true},           // repeats the head of the context
        {"App Mai", context, "Bonjour ", false},                   // 7 normalised characters: too short
        {"Fenêtre: Réponse à Julie", context, "", true},           // dumps the context into an empty field
        {"Fenêtre: Réponse à Julie", context, "Bonjour ", false},  // the user has written something
        {"Réponse à", context, "", false},                         // under 16 characters
        {"Fenêtre: Réponse à Julie", "", "", false},
        {"", context, "", false},
        {"?!", context, "", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.ghost);
        EXPECT_EQ(OutputFilter::echoesContextPreamble(c.ghost, c.context, c.tail, 8, 2, 16), c.echoes);
    }
}

// Numbers, lone punctuation and bare ordinals are degenerate, but a number followed by a word is
// not. Fragmented means an elided letter has lost its apostrophe, as in "l avion"; both such rows
// are degenerate too. One-letter words that stand alone in French or English ("à", "y", "a", "I")
// must not trigger it.
TEST(OutputFilterTest, DegenerateGhosts) {
    const struct {
        std::string_view text;
        bool degenerate, fragmented;
    } kCases[] = {
        {"", true, false},           {"  ", true, false},
        {"\n\t", true, false},       {"12.", true, false},
        {"3/4", true, false},        {"\u2014", true, false},
        {"\u2026", true, false},     {"1er", true, false},
        {"2ème", true, false},       {"2E\u0300ME", true, false},
        {"21st", true, false},       {"l avion", true, true},
        {"j ai", true, true},        {"Bonjour", false, false},
        {"2 chats", false, false},   {"à la maison", false, false},
        {"il y a", false, false},    {"I am", false, false},
        {"12345 rue", false, false}, {"1erement", false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OutputFilter::isDegenerateGhost(c.text), c.degenerate);
        EXPECT_EQ(OutputFilter::isFragmentedGhost(c.text), c.fragmented);
    }
}

// The score is the share of the ghost's distinct words found in the last sentence of the prefix.
// Of "la réunion de demain", 2 words in 4 are there, giving 0.5. "la la réunion" counts as two
// words with one found; counting the repeat would give 2/3. No words on either side gives 0.
TEST(OutputFilterTest, EchoScore) {
    EXPECT_DOUBLE_EQ(OutputFilter::echoScore("la réunion", "On se voit. Pour la réunion"), 1.0);
    EXPECT_DOUBLE_EQ(OutputFilter::echoScore("la réunion", "Pour la réunion. On se voit"), 0.0);
    EXPECT_DOUBLE_EQ(OutputFilter::echoScore("la réunion de demain", "Pour la réunion"), 0.5);
    EXPECT_DOUBLE_EQ(OutputFilter::echoScore("la la réunion", "la"), 0.5);  // distinct words
    EXPECT_DOUBLE_EQ(OutputFilter::echoScore("", "Pour la réunion"), 0.0);
    EXPECT_DOUBLE_EQ(OutputFilter::echoScore("la réunion", "..."), 0.0);
}

TEST(OutputFilterTest, LanguageGuard) {
    FakeLanguageRecognizer recognizer;
    // Answers are tied to the exact text. The padded "  Hello there\n" below therefore gets its
    // answer only if the ghost is trimmed before the recognizer is asked.
    recognizer.answer("Hello there", LanguageGuess{"en", 0.9});
    recognizer.answer("Bonjour Marc", LanguageGuess{"fr", 0.9});
    recognizer.answer("Hallo zusammen", LanguageGuess{"de", 0.49});
    recognizer.answer("Buongiorno", LanguageGuess{"it", std::nullopt});

    EXPECT_TRUE(OutputFilter::languageMismatch("  Hello there\n", "fr", recognizer));
    EXPECT_FALSE(OutputFilter::languageMismatch("Bonjour Marc", "fr", recognizer));
    EXPECT_FALSE(OutputFilter::languageMismatch("Hallo zusammen", "fr", recognizer));  // unsure
    EXPECT_TRUE(OutputFilter::languageMismatch("Buongiorno", "fr", recognizer));       // no probability: sure
    EXPECT_FALSE(OutputFilter::languageMismatch("Hello there", std::nullopt, recognizer));
    EXPECT_FALSE(OutputFilter::languageMismatch("Hello there", "", recognizer));
    EXPECT_FALSE(OutputFilter::languageMismatch("unknown text", "fr", recognizer));  // no language
    // An unlisted text also ends in "no mismatch", so the result alone could not show that the
    // short ghost was skipped. The unchanged call count does.
    const int calls = recognizer.calls();
    EXPECT_FALSE(OutputFilter::languageMismatch(" Hi!  ", "fr", recognizer));  // 3 characters: not asked
    EXPECT_EQ(recognizer.calls(), calls);
}

// The unfinished word at the end of the tail is joined to the first word of the ghost: "cont" +
// "ent" = "content". There is no candidate when either side has a space at the join, or when the
// tail ends in an apostrophe, even though "aujourd'hui" would be a word.
TEST(OutputFilterTest, MidWordCandidate) {
    EXPECT_EQ(OutputFilter::midWordCandidate("Je suis cont", "ent de te voir"), "content");
    EXPECT_EQ(OutputFilter::midWordCandidate("Je suis ", "content"), std::nullopt);
    EXPECT_EQ(OutputFilter::midWordCandidate("aujourd'", "hui"), std::nullopt);
    EXPECT_EQ(OutputFilter::midWordCandidate("Je suis cont", " ent"), std::nullopt);
}

}  // namespace
}  // namespace murmurelle
