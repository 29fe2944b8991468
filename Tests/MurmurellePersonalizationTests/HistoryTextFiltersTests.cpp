/*
 * Checks the text rules applied to history records: the key made from a text, the signs of a
 * broken-off word, and the cutting of long text at a word's start. The functions are called
 * directly on tables of input and expected output, and those that need a dictionary get a small
 * fake one.
 */
#include "MurmurellePersonalization/HistoryTextFilters.h"

#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(HistoryTextFiltersTest, Normalize) {
    // The key is in lower case, with runs of white space made one space and accents composed. Of
    // 36 a's followed by 64 b's only the b's remain, so the cut keeps the end of the text.
    const struct {
        const char* label;
        std::string text;
        std::string normalized;
    } cases[] = {
        {"tab and line break between capitals", "BONJOUR\t\nMADAME", "bonjour madame"},
        {"ends trimmed", "  Il fait   beau  ", "il fait beau"},
        {"100 characters without space keep the last 64", std::string(36, 'a') + std::string(64, 'b'),
         std::string(64, 'b')},
        {"decomposed accents give the composed key", "E\u0301te\u0301", "\u00e9t\u00e9"},
        {"only spaces", " \n ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(HistoryTextFilters::normalize(c.text), c.normalized);
    }
}

TEST(HistoryTextFiltersTest, LooksLikeFragment) {
    // A lone first letter followed by more words marks a fragment, unless it can stand as a French
    // word (à, a, y) or is a digit. Leading spaces are skipped, and a single letter with nothing
    // after it does not count.
    const struct {
        std::string_view text;
        bool fragment;
    } cases[] = {
        {"à demain", false},     {"a\u0300 demain", false},
        {"A bientôt", false},    {"y aller", false},
        {"I think so", true},    {"e la maison", true},
        {"  s plus tard", true}, {"ab", false},
        {"3 pommes", false},     {"x", false},
        {"Bonjour", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(HistoryTextFilters::looksLikeFragment(c.text), c.fragment);
    }
}

TEST(HistoryTextFiltersTest, IsTruncatedFragment) {
    const auto words = testing::fakeWords({"supermarché", "chat", "bonjour"});
    // Text is truncated only if all the signs agree. "bonjo" and "urx" join to "bonjourx", and
    // neither that nor "urx" is a word, so the case holds. A valid joined word, a valid piece,
    // further words or a space at the join each rule it out.
    const struct {
        const char* label;
        std::string_view context, accepted;
        bool truncated;
    } cases[] = {
        {"finishes a valid word", "Je vais au supermar", "ché", false},
        {"joined word and piece both invalid", "Je dis bonjo", "urx", true},
        {"goes on after the word", "Je dis bonjo", "urx et puis", false},
        {"the piece alone is a word", "xyz", "chat", false},
        {"context ends with a space", "Je dis ", "urx", false},
        {"accepted starts with a space", "Je dis bonjo", " urx", false},
        {"empty context", "", "urx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(HistoryTextFilters::isTruncatedFragment(c.context, c.accepted, words), c.truncated);
    }
}

// A record cut to its last characters, or read from a long field's stretch, begins at a word's start.
TEST(HistoryTextFiltersTest, ARecordBeginsAtAWordsStart) {
    // The last 13 characters of "Je confirme que la" are "nfirme que la", so the broken word is
    // dropped and "que la" remains. When no later word starts within the cut, as with "irme", the
    // piece is kept rather than returning nothing.
    const struct {
        const char* label;
        std::string text;
        std::size_t maxChars;
        std::string suffix;
    } cases[] = {
        {"short enough", "Je confirme que la", 80, "Je confirme que la"},
        {"cut inside a word", "Je confirme que la", 13, "que la"},
        {"cut at a word's start", "Je confirme que la", 6, "que la"},
        {"cut after a space", "Je confirme que la", 7, " que la"},
        {"cut inside the last word", "Je confirme", 4, "irme"},
        {"one long run", std::string(120, 'x'), 80, std::string(80, 'x')},
        {"cut inside an accented word", "Nous avons bien reçu votre colis", 26, "bien reçu votre colis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(HistoryTextFilters::wordAlignedSuffix(c.text, c.maxChars), c.suffix);
    }
    // Without the text before it, the first run of letters cannot be known to be whole, so it is
    // dropped unless it is all there is. Leading spaces show that the next word is whole.
    EXPECT_EQ(HistoryTextFilters::fromFirstWholeWord("vons bien reçu "), "bien reçu ");
    EXPECT_EQ(HistoryTextFilters::fromFirstWholeWord("  bien reçu"), "bien reçu");
    EXPECT_EQ(HistoryTextFilters::fromFirstWholeWord("reçu"), "reçu");

    // The first word, after any spaces, has to be in lower case and unknown to the dictionary.
    // With an empty WordValidity nothing can be judged, and the answer is false.
    const auto words = testing::fakeWords({"que", "confirme"});
    EXPECT_TRUE(HistoryTextFilters::startsInsideWord("rme que la ", words));
    EXPECT_TRUE(HistoryTextFilters::startsInsideWord(" onfirme que la ", words));
    EXPECT_FALSE(HistoryTextFilters::startsInsideWord("confirme que la", words));
    EXPECT_FALSE(HistoryTextFilters::startsInsideWord("Rme que la", words));
    EXPECT_FALSE(HistoryTextFilters::startsInsideWord("rme que la", WordValidity()));
}

}  // namespace
}  // namespace murmurelle
