/*
 * Follows the search for similar past entries from text to prompt block. Texts are split into
 * lower-case words without stop words, compared as sets by their Jaccard score, ranked down to a
 * threshold and a limit, and joined line by line within a character budget. The tests take these
 * stages in that order, and the later ones rely on the word rules of the first.
 */
#include "MurmurellePersonalization/SimilarHistoryRetrieval.h"

#include "HistoryEntries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using testing::acceptedTexts;
using ::testing::ElementsAre;
using testing::entry;
using testing::historyOf;
using ::testing::IsEmpty;
using Retrieval = SimilarHistoryRetrieval;

// `count` distinct words that no other text of these tests uses.
std::string words(int count, const std::string& stem) {
    std::string text;
    // Two letters written in base 26 follow the stem, as in dixaa, dixab and, for 27, dixbb. Words
    // stay distinct below 676, and the letters keep digits out of them.
    for (int i = 0; i < count; ++i)
        text += stem + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26) + " ";
    return text;
}

TEST(SimilarHistoryRetrievalTest, TokenizeWalksCodePoints) {
    const struct {
        const char* text;
        std::vector<std::string> tokens;
    } kCases[] = {
        {"C'est l'été", {"est", "été"}},
        {"Jean-Pierre", {"jean-pierre"}},
        {"en 2024", {"2024"}},
        {"anti- et pro-", {"anti-", "pro-"}},
        {"-- --x", {}},
        {"nord\u2013sud nord\u2014est", {"nord", "sud", "nord", "est"}},
        {"mot_clé/url", {"mot", "clé", "url"}},
        {"e\u0301te\u0301", {"te"}},  // a combining accent typed apart splits the word
        {"Rapport RAPPORT", {"rapport", "rapport"}},
        {"les- et à la…", {}},
        {"ⅻ ½x", {"½x"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Retrieval::tokenize(c.text), c.tokens);
    }
    // Adding or removing a stop word shifts the scores, so the size of the list is fixed here as
    // well.
    EXPECT_EQ(Retrieval::stopWords().size(), 49u);
}

TEST(SimilarHistoryRetrievalTest, JaccardOfWordSets) {
    // An empty set scores 0 instead of dividing by nothing.
    EXPECT_EQ(Retrieval::jaccard({}, {"a"}), 0.0);
    EXPECT_EQ(Retrieval::jaccard({"a"}, {"b"}), 0.0);
    EXPECT_EQ(Retrieval::jaccard({"a", "b"}, {"b", "c"}), 1.0 / 3.0);
    EXPECT_EQ(Retrieval::jaccard({"a", "b"}, {"b", "a"}), 1.0);
}

TEST(SimilarHistoryRetrievalTest, RankKeepsTheBestInInputOrderOnTies) {
    const auto entries = historyOf({
        "une réunion demain",              // 0
        "le rapport trimestriel",          // 1
        "rapport réunion",                 // 1/3
        "rapport trimestriel envoyé",      // 2/3
        "le trimestriel rapport rapport",  // 1, after the other 1
        "rien à voir",                     // 0
    });
    // The query comes down to {rapport, trimestriel}. "le" is ignored and the doubled "rapport"
    // counts once, so two entries score 1 and keep their input order. Entries that share no word
    // are left out, although the limit of 10 has room for them.
    const auto ranked = Retrieval::rank(entries, "Le Rapport trimestriel", 10);
    EXPECT_THAT(acceptedTexts(ranked), ElementsAre("le rapport trimestriel", "le trimestriel rapport rapport",
                                                   "rapport trimestriel envoyé", "rapport réunion"));
    EXPECT_THAT(acceptedTexts(Retrieval::rank(entries, "Le Rapport trimestriel", 2)),
                ElementsAre("le rapport trimestriel", "le trimestriel rapport rapport"));
}

TEST(SimilarHistoryRetrievalTest, RankGivesNothingWithoutAUsefulTailOrLimit) {
    const auto entries = historyOf({"et à la plage", "rapport trimestriel"});
    // Nothing but stop words leaves an empty query, and the first entry must not match through the
    // stop words it shares.
    EXPECT_THAT(Retrieval::rank(entries, "et à la…", 3), IsEmpty());
    EXPECT_THAT(Retrieval::rank(entries, "", 3), IsEmpty());
    EXPECT_THAT(Retrieval::rank(entries, "rapport", 0), IsEmpty());
    // A negative limit means no result; converted to an unsigned size it would let everything
    // through.
    EXPECT_THAT(Retrieval::rank(entries, "rapport", -1), IsEmpty());
    EXPECT_EQ(Retrieval::buildExamplesBlock(Retrieval::rank(entries, "et à la…", 3), 400), "");
}

TEST(SimilarHistoryRetrievalTest, RankThresholdIsInclusive) {
    // One shared word in a union of ten scores exactly 0.1; in a union of eleven, less.
    const auto entries = historyOf({"commun " + words(9, "dix"), "commun " + words(10, "onze")});
    // 1/10 is kept and 1/11, about 0.091, is not. The limit of 3 is above the two entries, so the
    // threshold alone decides.
    EXPECT_THAT(acceptedTexts(Retrieval::rank(entries, "commun", 3)), ElementsAre(entries[0].accepted));
}

TEST(SimilarHistoryRetrievalTest, RankScoresTheContextWithTheAcceptedText) {
    const std::vector<TypingHistoryEntry> entries = {entry("trimestriel", "le rapport"), entry("trimestriel")};
    // Joined with its context the first entry has both query words and scores 1; the second has
    // one of two and scores 1/2.
    const auto ranked = Retrieval::rank(entries, "rapport trimestriel", 3);
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].contextBefore, "le rapport");
}

TEST(SimilarHistoryRetrievalTest, BlockStopsAtTheFirstTextThatDoesNotFit) {
    const std::string t99(99, 'a'), t100(100, 'b'), t399(399, 'c'), t400(400, 'd');
    // A text costs its length plus one for the line feed, and the sum may reach the limit: 399 + 1
    // fits in 400, 400 + 1 doesn't. The "x" after a text that is too long would fit, but joining
    // stops there so that a worse match doesn't take the place of a better one.
    const struct {
        const char* name;
        std::vector<std::string> texts;
        std::string block;
    } kCases[] = {
        {"399 fits with its line feed", {t399, "x"}, t399},
        {"400 does not, nor anything after", {t400, "x"}, ""},
        {"two of 100", {t100, t100}, t100 + "\n" + t100},
        {"a shorter text after a long one stays out", {t100, t399, "x"}, t100},
        {"nothing", {}, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Retrieval::buildExamplesBlock(historyOf(c.texts), 400), c.block);
    }
    // The line feed stands between texts and not after the last, so the block is 201 long though
    // 202 were charged.
    EXPECT_EQ(Retrieval::buildExamplesBlock(historyOf({t100, t100}), 400).size(), 201u);
    // Characters, not bytes: 200 accented letters cost 201.
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "e\u0301";
    // 201 for the accents and 100 for t99 reach 301 exactly. In bytes the accents alone would take
    // 600.
    EXPECT_EQ(Retrieval::buildExamplesBlock(historyOf({accents, t99}), 301), accents + "\n" + t99);
    // The block shows the context too, joined to the accepted text with one space.
    EXPECT_EQ(Retrieval::buildExamplesBlock({entry("suite", "avant")}, 400), "avant suite");
}

}  // namespace
}  // namespace murmurelle
