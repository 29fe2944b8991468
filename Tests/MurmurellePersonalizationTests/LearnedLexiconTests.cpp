/*
 * Checks the lexicon of names learned from typing history, from splitting text into words to
 * completing a name. Words are marked when capitalised inside a sentence, build counts them and
 * keeps those marked often enough, and completion offers the rest of a kept name. Most tests build
 * a lexicon from a few short French sentences, so the expected counts can be checked by hand.
 */
#include "MurmurellePersonalization/LearnedLexicon.h"

#include "HistoryEntries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::entry;
using testing::historyOf;
using ::testing::UnorderedElementsAre;
using Token = LearnedLexicon::Token;
using Entry = LearnedLexicon::Entry;

// Learns with the default stopwords and without any context before the texts.
LearnedLexicon lexiconOf(const std::vector<std::string>& texts) {
    return LearnedLexicon::build(historyOf(texts), LearnedLexicon::defaultStopwords());
}

TEST(LearnedLexiconTest, TokensWithCaseFollowSentences) {
    // The flag is true for a capital inside a sentence. A terminator, colons and line breaks
    // included, opens a new sentence only when white space follows it, so "fin.Paris" stays in
    // one. Single letters and words with digits are left out, and a dropped letter does not use up
    // the sentence's start: in "À Paris", Paris still counts as the first word.
    const struct {
        const char* text;
        std::vector<Token> tokens;
    } kCases[] = {
        {"Objet: Rapport", {{"Objet", false}, {"Rapport", false}}},
        {"la fin.Paris", {{"la", false}, {"fin", false}, {"Paris", true}}},
        {"la fin. Paris", {{"la", false}, {"fin", false}, {"Paris", false}}},
        {"À Paris", {{"Paris", false}}},
        {"Chez l’Oréal", {{"Chez", false}, {"Oréal", true}}},
        {"Avec Jean-Pierre", {{"Avec", false}, {"Jean", true}, {"Pierre", true}}},
        {"un B2B", {{"un", false}}},
        {"vu; Paris, Lyon", {{"vu", false}, {"Paris", true}, {"Lyon", true}}},
        {"vu\n Paris ? Lyon! Nice", {{"vu", false}, {"Paris", false}, {"Lyon", false}, {"Nice", false}}},
        {"vu\nParis", {{"vu", false}, {"Paris", true}}},  // like «fin.Paris»: glued to the terminator
        {"chez E\u0301tienne", {{"chez", false}, {"E\u0301tienne", true}}},
        {"", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LearnedLexicon::tokensWithCase(c.text), c.tokens);
    }
}

TEST(LearnedLexiconTest, LearnsWordsCapitalisedMidSentenceHalfTheTime) {
    const auto lyon = lexiconOf({"Je pars à Lyon demain. Lyon est loin."});
    // Lyon is capitalised once inside a sentence and once at the start of one. One in two is just
    // enough, and both uses count towards the frequency.
    EXPECT_EQ(lyon.entries(), (std::unordered_map<std::string, Entry>{{"lyon", {"Lyon", 2}}}));

    const struct {
        const char* name;
        std::vector<std::string> texts;
        std::size_t learned;
    } kCases[] = {
        {"once in three", {"vu Martin ici", "le martin pêcheur", "un martin bleu"}, 0},
        {"twice in four", {"vu Martin ici", "avec Martin hier", "le martin pêcheur", "un martin bleu"}, 1},
        {"one letter", {"le X et le X"}, 0},
        {"empty history", {}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lexiconOf(c.texts).count(), c.learned);
    }
    // The frequency of 4 includes the two uses in lower case, not only the capitalised ones that
    // got the word learned.
    EXPECT_EQ(
        lexiconOf({"vu Martin ici", "avec Martin hier", "le martin pêcheur", "un martin bleu"}).entries().at("martin"),
        (Entry{"Martin", 4}));
}

TEST(LearnedLexiconTest, StopwordsAreNeverLearned) {
    // The decomposed spelling of Paramètres has to match the stopword as well, so accents are
    // composed before the lookup.
    const auto lexicon = lexiconOf({"et Bonjour et Lundi et Paramètres et English et Param\u0065\u0300tres et Anne"});
    EXPECT_THAT(lexicon.terms(), ElementsAre(LearnedLexicon::Term{"Anne", 1}));
    EXPECT_EQ(LearnedLexicon::defaultStopwords().size(), 54u);

    // A list passed in replaces the defaults and is matched without regard to case: "anne" keeps
    // out Anne.
    const auto custom = LearnedLexicon::build(historyOf({"et Anne et Paul"}), {"anne"});
    EXPECT_THAT(custom.terms(), ElementsAre(LearnedLexicon::Term{"Paul", 1}));
}

TEST(LearnedLexiconTest, ContextAndAcceptedTextStaySeparateWords) {
    // The context is read as the start of the same sentence, so Dupont is a capital inside it, yet
    // the two texts do not run together into "MarcDupont".
    const auto joined = LearnedLexicon::build({entry("Dupont arrive", "voir Marc")}, {});
    EXPECT_TRUE(joined.entries().contains("marc"));
    EXPECT_TRUE(joined.entries().contains("dupont"));

    // Without a context the accepted text opens the sentence.
    const auto alone = LearnedLexicon::build({entry("Dupont arrive")}, {});
    EXPECT_FALSE(alone.entries().contains("dupont"));
}

TEST(LearnedLexiconTest, CanonicalIsTheFormWrittenMost) {
    const auto lexicon = lexiconOf({"avec ACME puis ACME et Acme", "chez Ame\u0301lie et Amélie"});
    // ACME is written twice and Acme once, so the first becomes the form while all three uses are
    // counted.
    EXPECT_EQ(lexicon.entries().at("acme"), (Entry{"ACME", 3}));
    // Decomposed and composed accents are one word and one form.
    EXPECT_EQ(lexicon.entries().at("amélie"), (Entry{"Amélie", 2}));
}

TEST(LearnedLexiconTest, CompletesALearnedNameAfterThreeCapitalisedLetters) {
    const auto lexicon = lexiconOf({"Je pars à Lyon demain. Lyon est loin."});
    // The prefix needs three characters and a capital at its start; after that case is ignored, so
    // "LYO" still gives "n". A name typed in full has nothing left to complete.
    const struct {
        const char* prefix;
        std::optional<std::string> completion;
    } kCases[] = {
        {"Lyo", "n"},           {"LYO", "n"},          {"lyo", std::nullopt}, {"Ly", std::nullopt},
        {"Lyon", std::nullopt}, {"Par", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(lexicon.completion(c.prefix), c.completion);
    }
    EXPECT_EQ(LearnedLexicon().completion("Lyo"), std::nullopt);
}

TEST(LearnedLexiconTest, CompletionNeedsFrequencyAndShare) {
    // Martin has 4 of the 7 uses that start with "Mar", above the half required. Two of Marius
    // raise the total to 9, and 4 is then below 4.5, so nothing is offered.
    const std::vector<std::string> base = {"vu Martin et Martin et Martin et Martin",
                                           "vu Marseille et Marseille et Marseille"};
    EXPECT_EQ(lexiconOf(base).completion("Mar"), "tin");  // 4 ≥ 0.5 × 7

    auto withMarius = base;
    withMarius.push_back("vu Marius et Marius");
    EXPECT_EQ(lexiconOf(withMarius).completion("Mar"), std::nullopt);  // 4 < 0.5 × 9

    EXPECT_EQ(lexiconOf({"vu Martin ici"}).completion("Mar"), std::nullopt);  // seen once
    // The second argument lowers the least frequency, which otherwise shuts out a name seen only
    // once.
    EXPECT_EQ(lexiconOf({"vu Martin ici"}).completion("Mar", 1), "tin");
}

TEST(LearnedLexiconTest, RemainderIsCutByTheCharactersTyped) {
    const auto lexicon = lexiconOf({"chez Étienne et Étienne"});
    EXPECT_EQ(lexicon.completion("Éti"), "enne");
    // Cutting by code points would remove four from "Étienne" and leave "nne".
    EXPECT_EQ(lexicon.completion("E\u0301ti"), "enne");  // three characters, four code points
}

TEST(LearnedLexiconTest, TermsAreSortedByFrequency) {
    const auto lexicon = lexiconOf({"vu Anne, Paul, Paul, Zoé, Zoé, Zoé"});
    const auto terms = lexicon.terms();
    EXPECT_THAT(terms, ElementsAreArray({LearnedLexicon::Term{"Zoé", 3}, {"Paul", 2}, {"Anne", 1}}));
    EXPECT_FALSE(lexicon.isEmpty());
    EXPECT_TRUE(LearnedLexicon().isEmpty());
}

}  // namespace
}  // namespace murmurelle
