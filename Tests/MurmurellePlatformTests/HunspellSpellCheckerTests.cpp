#include "MurmurellePlatform/HunspellSpellChecker.h"

#include "MurmurelleBase/BlockingWaits.h"
#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace murmurelle {
namespace {

class HunspellSpellCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!checker_.hasDictionary("fr") || !checker_.hasDictionary("en"))
            GTEST_SKIP() << "French or English dictionary not installed";
    }

    HunspellSpellChecker checker_{standardSpellingFiles(), GuessTiming::onCallingThread};
};

TEST_F(HunspellSpellCheckerTest, ReportsTheFirstMisspelledWordInUtf16Units) {
    const struct {
        std::string_view text;
        std::string_view language;
        std::optional<SpellRange> flagged;
    } cases[] = {
        {"bonjour", "fr", std::nullopt},
        {"bonjuor", "fr", SpellRange{0, 7}},
        {"la maisno", "fr", SpellRange{3, 6}},
        {"\u00E9t\u00E9 xqzvw", "fr", SpellRange{4, 5}},
        {"\U0001F600 xqzvw", "fr", SpellRange{3, 5}},  // an emoji is two UTF-16 units
        {"aujourd\u2019hui l'homme", "fr", std::nullopt},
        {"maison-xqzvw", "fr", SpellRange{7, 5}},  // only the wrong half of a compound
        {"the house", "en", std::nullopt},
        {"the maison", "en", SpellRange{4, 6}},
        {"maison", "de", std::nullopt},  // no German dictionary: nothing flagged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.language));
        EXPECT_EQ(checker_.firstMisspelledRange(c.text, c.language), c.flagged);
    }
}

TEST_F(HunspellSpellCheckerTest, GuessesAndCompletesPerLanguage) {
    const auto french = checker_.guesses("bonjuor", "fr");
    ASSERT_TRUE(french.has_value());
    ASSERT_FALSE(french->empty());
    EXPECT_EQ(french->front(), "bonjour");

    const auto completions = checker_.completions("Bonj", "fr");
    ASSERT_FALSE(completions.empty());
    EXPECT_LE(completions.size(), HunspellSpellChecker::completionLimit);
    EXPECT_NE(std::find(completions.begin(), completions.end(), "bonjour"), completions.end());
    for (const auto& word : completions) EXPECT_TRUE(text::lowercased(word).starts_with("bonj")) << word;
    EXPECT_TRUE(checker_.completions("bonj", "en").empty() || checker_.completions("bonj", "en") != completions);
    EXPECT_FALSE(checker_.completions("hous", "en").empty());
}

TEST_F(HunspellSpellCheckerTest, AnIgnoredWordPassesInEveryLanguage) {
    ASSERT_TRUE(checker_.firstMisspelledRange("xqzvw", "fr").has_value());
    ASSERT_TRUE(checker_.firstMisspelledRange("xqzvw", "en").has_value());
    checker_.ignoreWord("xqzvw");
    EXPECT_FALSE(checker_.firstMisspelledRange("xqzvw", "fr").has_value());
    EXPECT_FALSE(checker_.firstMisspelledRange("xqzvw", "en").has_value());
}

TEST(HunspellSpellCheckerBackgroundTest, GuessesArriveLaterWithoutBlockingTheCaller) {
    HunspellSpellChecker checker(standardSpellingFiles(), GuessTiming::inBackground);
    if (!checker.hasDictionary("fr")) GTEST_SKIP() << "French dictionary not installed";
    EXPECT_EQ(checker.guesses("recherhce", "fr"), std::nullopt);
    EXPECT_EQ(checker.guesses("recherhce", "fr"), std::nullopt);  // asked once, still on its way
    checker.waitForPendingGuesses();
    const auto known = checker.guesses("recherhce", "fr");
    ASSERT_TRUE(known.has_value());
    EXPECT_NE(std::find(known->begin(), known->end(), "recherche"), known->end());
}

TEST(HunspellSpellCheckerBackgroundTest, ChecksStayAnsweredWhileGuessesRunOnOtherThreads) {
    HunspellSpellChecker checker(standardSpellingFiles(), GuessTiming::inBackground);
    if (!checker.hasDictionary("fr")) GTEST_SKIP() << "French dictionary not installed";
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (checker.firstMisspelledRange("la maison", "fr")) ++wrong;
                if (!checker.firstMisspelledRange("la maisno", "fr")) ++wrong;
                (void)checker.guesses("maisno" + std::to_string(t * 100 + i % 3), "fr");
                (void)checker.completions("mais", "fr");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    checker.waitForPendingGuesses();
    EXPECT_EQ(wrong.load(), 0);
}

// The main thread never waits for the load it started: until it ends, a language answers there as one
// without files, a word it ignores is learnt behind the load, and the load's own thread tells when
// the dictionaries are there.
TEST(HunspellSpellCheckerBackgroundTest, TheMainThreadIsAnsweredWithoutWaitingForTheLoad) {
    HunspellSpellChecker checker(standardSpellingFiles(), GuessTiming::inBackground);
    {
        const ScopedDisallowWaits mainThread;
        const bool french = checker.hasDictionary("fr");
        const auto misspelled = checker.firstMisspelledRange("xqzvw", "fr");
        if (!french) {
            EXPECT_FALSE(misspelled) << "a language not loaded yet finds nothing to correct";
        }
        checker.ignoreWord("xqzvw");
    }
    std::promise<bool> loaded;
    checker.whenLoaded([&] {
        EXPECT_TRUE(ScopedDisallowWaits::waitsAllowed());
        loaded.set_value(checker.hasDictionary("fr"));
    });
    const bool french = loaded.get_future().get();
    if (!french) GTEST_SKIP() << "French dictionary not installed";
    EXPECT_FALSE(checker.firstMisspelledRange("xqzvw", "fr")) << "the word the main thread ignored";
    EXPECT_FALSE(checker.firstMisspelledRange("xqzvw", "en"));
}

TEST(HunspellSpellCheckerMissingFilesTest, StepsDownWithoutFailing) {
    const std::vector<SpellingLanguageFiles> files{
        {"fr", "/nonexistent/fr.aff", "/nonexistent/fr.dic", "/nonexistent/french"},
        {"en", "/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic", "/nonexistent/english"},
    };
    HunspellSpellChecker checker(files, GuessTiming::inBackground);
    EXPECT_FALSE(checker.hasDictionary("fr"));
    EXPECT_FALSE(checker.hasWordList("fr"));
    EXPECT_FALSE(checker.hasWordList("en"));
    EXPECT_EQ(checker.firstMisspelledRange("xqzvw", "fr"), std::nullopt);
    EXPECT_EQ(checker.guesses("xqzvw", "fr"), std::vector<std::string>{});
    EXPECT_TRUE(checker.completions("bonj", "fr").empty());
    EXPECT_TRUE(checker.completions("hous", "en").empty());
    checker.ignoreWord("xqzvw");
}

}  // namespace
}  // namespace murmurelle
