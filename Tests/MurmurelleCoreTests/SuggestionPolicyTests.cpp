#include "MurmurelleCore/SuggestionPolicy.h"

#include "PolicyTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace murmurelle {
namespace {

using ScoringTest = PolicyTest;
using HistoryTextTest = PolicyTest;
using RepeatTest = PolicyTest;

TEST_F(ScoringTest, ScoreIsThePriorOfItsSourceTimesPrefixFitTimesLengthFit) {
    const struct {
        SuggestionSource source;
        float prior;
    } kPriors[] = {{SuggestionSource::none, 0.0f},         {SuggestionSource::wordComplete, 0.55f},
                   {SuggestionSource::learnedWord, 0.80f}, {SuggestionSource::history, 0.75f},
                   {SuggestionSource::cache, 0.70f},       {SuggestionSource::undoCache, 0.65f},
                   {SuggestionSource::llm, 0.60f}};
    for (const auto& c : kPriors) {
        SCOPED_TRACE(std::string(tag(c.source)));
        // One word after a space: a natural start, and the one-word fit.
        EXPECT_EQ(policy_.score(c.source, "bonjour", "Je dis "), (Score{c.prior, 1.0f, 0.6f}));
        // A ghost that cannot follow the tail scores nothing, whatever its source.
        EXPECT_EQ(policy_.score(c.source, "*gras", "le ").value(), 0.0f);
    }
    EXPECT_EQ(policy_.score(SuggestionSource::llm, "à demain soir", "Merci, ").value(), 0.6f);
}

TEST_F(ScoringTest, LengthFitFollowsTheWordCountTable) {
    const struct {
        const char* ghost;
        float fit;
    } kCases[] = {
        {"", 0.0f},
        {"   ", 0.0f},
        {"bonjour", 0.6f},
        {"a b", 1.0f},
        {"a  b", 1.0f},  // two spaces make no extra word
        {" a\tb\nc ", 1.0f},
        {"a b c d e", 1.0f},
        {"a b c d e f", 0.85f},
        {"a b c d e f g", 0.6f},
        {"a b c d e f g h", 0.6f},
        {"a b c d e f g h i", 0.3f},
        {"a b c d e f g h i j k l", 0.3f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.ghost);
        EXPECT_EQ(SuggestionPolicy::lengthFit(c.ghost), c.fit);
    }
}

TEST_F(ScoringTest, PrefixFitAsksWhetherTheGhostCanFollowTheTail) {
    const struct {
        const char* ghost;
        const char* tail;
        float fit;
    } kCases[] = {
        {"", "chat", 0},
        {"s", "chat", 1},  // the word goes on
        {"'", "aujourd", 1},
        {"-ci", "celui", 1},
        {" le", "chat", 1},   // ‘chat’ is a word, a new one may start
        {" le", "chatx", 0},  // ‘chatx’ is not
        {",", "Bonjour", 1},
        {",", "Bonj", 0},
        {"\nle", "chat", 0},  // a line break never starts a ghost after
                              // a word
        {"*gras", "le ", 0},
        {"\"cité\"", "le ", 1},
        {"«", "le ", 0},
        {" le", "le ", 0},
        {"bonjour", "", 1},
        {"1er", "", 1},
        {" bonjour", "", 0},
        {"Merci", "fin.", 1},
        {" Merci", "fin.", 0},
        {",", "le 12", 1},  // after a digit or a sign, a separator may follow
        {" mars", "le 12", 1},
        {"_x", "le 12", 0},
        {"mars", "(", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.ghost) + " | " + c.tail);
        EXPECT_EQ(policy_.prefixFit(c.ghost, c.tail), c.fit);
    }
    const auto alwaysComplete = [](std::string_view) { return true; };
    EXPECT_EQ(policy_.prefixFit(" le", "chatx", alwaysComplete), 1);
}

TEST_F(ScoringTest, PartialWordIsCompleteWhenTheLastWordIsValid) {
    EXPECT_TRUE(policy_.defaultPartialWordIsComplete("Je vois le chat"));
    EXPECT_TRUE(policy_.defaultPartialWordIsComplete("c'est aujourd'hui"));
    EXPECT_FALSE(policy_.defaultPartialWordIsComplete("Je vois le cha"));
    EXPECT_FALSE(policy_.defaultPartialWordIsComplete("le chat "));
    EXPECT_FALSE(policy_.defaultPartialWordIsComplete(""));
}

TEST_F(ScoringTest, WithoutDictionariesEveryWordPasses) {
    FakeSpellChecker bare;
    bare.removeDictionary("fr");
    bare.removeDictionary("en");
    const SuggestionPolicy policy(bare);
    EXPECT_TRUE(policy.isValidWord("chatx"));
    EXPECT_EQ(policy.prefixFit(" le", "chatx"), 1);
    // Each policy asks its own checker.
    EXPECT_FALSE(policy_.isValidWord("chatx"));
}

TEST_F(HistoryTextTest, JoinHistoryPutsASpaceUnlessTheWordGoesOn) {
    const struct {
        const char* before;
        const char* accepted;
        std::optional<bool> midWord;
        const char* joined;
    } kCases[] = {
        {"Je vais", "bien", std::nullopt, "Je vais bien"},
        {"pour", "quoi", std::nullopt, "pourquoi"},     // one valid word
        {"Paris", "Lyon", std::nullopt, "Paris Lyon"},  // a capital opens a new word
        {"pour", "Quoi", std::nullopt, "pour Quoi"},
        {"x", "y", true, "xy"},
        {"pour", "quoi", false, "pour quoi"},
        {"Je vais ", "bien", false, "Je vais bien"},  // the space is already there
        {"Je vais", " bien", true, "Je vais bien"},
        {"", "bien", std::nullopt, "bien"},
        {"Je vais", "", std::nullopt, "Je vais"},
        {"le", "...", std::nullopt, "le ..."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.before) + " + " + c.accepted);
        EXPECT_EQ(policy_.joinHistory(c.before, c.accepted, c.midWord), c.joined);
    }
}

TEST_F(HistoryTextTest, StrongMatchKeepsTheLongestEndOfTheTail) {
    const std::string tail = "Demain nous irons au ";
    // ‘irons au ’ is 9 characters, ‘ous irons au ’ 13.
    const std::vector<TypingHistoryEntry> entries = {prose("Zirons au lac"), prose("Vous irons au parc"),
                                                     prose("Xous irons au bois")};
    const auto match = policy_.strongCorpusMatch(tail, entries, 8);
    ASSERT_TRUE(match);
    EXPECT_EQ(*match, (SuggestionPolicy::CorpusMatch{"parc", 13}));  // equal lengths: the earlier entry

    EXPECT_EQ(policy_.strongCorpusMatch(tail, {prose("Zirons au lac")}, 8), (SuggestionPolicy::CorpusMatch{"lac", 9}));
    EXPECT_FALSE(policy_.strongCorpusMatch(tail, {prose("Zirons au lac")}, 10));
    EXPECT_FALSE(policy_.strongCorpusMatch(tail, {}, 8));
    EXPECT_FALSE(policy_.strongCorpusMatch("irons", entries, 8));  // a tail shorter than the minimum
    // The context before an entry counts as part of its text.
    EXPECT_EQ(policy_.strongCorpusMatch(tail, {prose("au cinéma", "Samedi, nous irons")}, 8),
              (SuggestionPolicy::CorpusMatch{"cinéma", 15}));
}

TEST_F(HistoryTextTest, StrongMatchNeedsTextAfterTheMatch) {
    const std::string tail = "Demain nous irons au ";
    EXPECT_FALSE(policy_.strongCorpusMatch(tail, {prose("Vous irons au ")}, 8));
    // A shorter end that occurs earlier with text after it still counts.
    EXPECT_EQ(policy_.strongCorpusMatch(tail, {prose("irons au lac, Vous irons au ")}, 8),
              (SuggestionPolicy::CorpusMatch{"lac, Vous irons au ", 9}));
}

TEST_F(HistoryTextTest, StrongMatchComparesComposedTextAndWholeCharacters) {
    // The entry spells ‘é’ as e + combining acute; the tail as one code point.
    const auto decomposed =
        policy_.strongCorpusMatch("on se voit au caf\u00e9 ", {prose("Zvoit au cafe\u0301 du coin")}, 8);
    ASSERT_TRUE(decomposed);
    EXPECT_EQ(decomposed->matchedChars, 13);
    EXPECT_EQ(decomposed->continuation, "du coin");
    // ‘q’ does not occur in ‘q́’, which has no composed form: the match would end inside a character.
    EXPECT_FALSE(policy_.strongCorpusMatch("on va au caq", {prose("on va au caq\u0301 du coin")}, 8));
    // Only the last 120 characters of the tail are looked at.
    const std::string longTail = std::string(200, 'x') + " nous irons au ";
    const auto capped = policy_.strongCorpusMatch(longTail, {prose(std::string(150, 'x') + " nous irons au parc")}, 8);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->matchedChars, 120);
}

TEST_F(HistoryTextTest, ExactMatchTakesTheWholeEndOfTheTail) {
    const std::vector<TypingHistoryEntry> entries = {prose("Je vais "), prose("Oui, je vais bien"),
                                                     prose("Je vais bien merci"), prose("Je vais mal")};
    EXPECT_EQ(policy_.historyExactSubstringMatch("Je vais ", entries), "bien merci");
    EXPECT_FALSE(policy_.historyExactSubstringMatch("vais ", entries));  // fewer than 6 characters
    EXPECT_FALSE(policy_.historyExactSubstringMatch("", entries));
    // Only the last 40 characters have to occur.
    EXPECT_EQ(policy_.historyExactSubstringMatch(std::string(60, 'z') + "Je vais ",
                                                 {prose(std::string(32, 'z') + "Je vais bien")}),
              "bien");
}

TEST_F(HistoryTextTest, CapToWordsCutsAtTheFirstSentenceEndCommaAndWordCap) {
    const struct {
        const char* text;
        int max;
        const char* capped;
    } kCases[] = {
        {" Merci. À bientôt", 6, " Merci"},  // the full stop goes with the marker
        {"merci beaucoup, à demain", 6, "merci beaucoup"},
        {"Ok! Bien. Oui", 6, "Ok! Bien"},  // ". " is tried before "! "
        {"Vraiment\u2026 oui", 6, "Vraiment"},
        {"oui, non", 6, "oui, non"},  // short: the comma stays
        {"fin.", 6, "fin."},
        {"un deux trois quatre", 2, "un deux"},
        {" un  deux   trois", 2, " un deux"},
        {"un  deux", 2, "un  deux"},  // within the cap the spacing stays
        {"Oui. ", 6, "Oui"},
        {"abc", 0, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SuggestionPolicy::capToWords(c.text, c.max), c.capped);
    }
}

TEST_F(HistoryTextTest, LowQualityContinuationStopsInAnUnknownWord) {
    const struct {
        const char* text;
        bool low;
    } kCases[] = {
        {"à bient", true},  {"à bientôt", false}, {"rdv 15h", true},  {"aujourd'hu", false}, {"ok.", false},
        {"", false},        {"  ", false},        {"le", false},      {"mon ch", false},     {"123", false},
        {"à bient ", true}, {"à bient)", false},  {"peut-êt", false}, {"« bient »", false},  {"vu 4567", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(policy_.corpusContinuationIsLowQuality(c.text), c.low);
    }
    spelling_.addWords("fr", {"15h"});
    EXPECT_FALSE(policy_.corpusContinuationIsLowQuality("rdv 15h"));
}

TEST_F(RepeatTest, DedupDropsTheWordTheUserJustTyped) {
    const struct {
        const char* ghost;
        const char* tail;
        const char* result;
    } kCases[] = {
        {" merci beaucoup", "Merci ", "beaucoup"},
        {" merci beaucoup", "Merci,", " beaucoup"},
        {" merci beaucoup", "Merci", " beaucoup"},  // no separator typed yet
        {"merci, beaucoup", "Merci,", ", beaucoup"},
        {"merci", "Merci ", ""},
        {"merci", "Merci", ""},
        {"bon jour à", "bonjour ", ""},  // spelled again in pieces
        {"bon jour", "bonjour", ""},
        {"bon soir", "bonjour ", "bon soir"},
        {"à demain", "Merci ", "à demain"},
        {"", "Merci ", ""},
        {"merci", "", "merci"},
        {" beaucoup", "!!", " beaucoup"},  // nothing typed to repeat
        {"  ", "Merci ", "  "},
        {"o u", "ou ", "o u"},  // two letters are too short to be a spaced repeat
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.ghost) + " | " + c.tail);
        EXPECT_EQ(SuggestionPolicy::dedupLeadingRepeat(c.ghost, c.tail), c.result);
    }
}

TEST_F(RepeatTest, GreetingsWithAFormOfAddressAndAShortResidue) {
    const struct {
        const char* text;
        bool greeting;
    } kCases[] = {
        {"Bonjour Madame Dupont,", true},
        {"Salut, tu viens ce soir avec nous ?", false},  // six words left
        {"Merci", false},
        {"   \n", true},
        {"!!!", true},
        {"Chère Madame", true},  // diacritics ignored
        {"BONSOIR MESDAMES ET MESSIEURS", true},
        {"Hello everyone here", true},
        {"Bonjour Marc-Antoine Delacroix-Montfort", false},  // 30 characters left
        {"Coucou toi, ça va bien ?", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SuggestionPolicy::isGreetingLike(c.text, 3, 24), c.greeting);
    }
}

}  // namespace
}  // namespace murmurelle
