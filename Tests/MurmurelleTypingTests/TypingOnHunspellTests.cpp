/*
 * Runs the typo detector, the word completer and the prefix corrector against Hunspell with
 * installed dictionaries, where the other typing tests use a fake checker. One checker is built
 * for the suite and shared by its tests, each of which makes its own light helpers on top of it. A
 * test is skipped when the French or English dictionary is missing.
 */
#include "MurmurelleBase/Text.h"
#include "MurmurellePlatform/HunspellSpellChecker.h"
#include "MurmurelleTyping/PrefixCorrector.h"
#include "MurmurelleTyping/TypoDetector.h"
#include "MurmurelleTyping/WordCompleter.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

// The typing aids on the system's real French and English dictionaries.
class TypingOnHunspellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The detector offers nothing while guesses are pending. The tests ask once and expect the
        // answer, so guesses have to be made within the call.
        checker_ = new HunspellSpellChecker(standardSpellingFiles(), GuessTiming::onCallingThread);
    }
    static void TearDownTestSuite() {
        delete checker_;
        checker_ = nullptr;
    }
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!checker_->hasDictionary("fr") || !checker_->hasDictionary("en"))
            GTEST_SKIP() << "French or English dictionary not installed";
    }

    static HunspellSpellChecker* checker_;
};

// A static member needs this definition outside the class; it stays null until the suite is set
// up.
HunspellSpellChecker* TypingOnHunspellTest::checker_ = nullptr;

TEST_F(TypingOnHunspellTest, CorrectsWhatNeitherLanguageKnows) {
    const TypoDetector detector(*checker_);
    const struct {
        std::string_view text;
        std::optional<std::string> correction;
    } cases[] = {
        {"Je dis bonjuor ", "bonjour"},      {"une maisno, ", "maison"},
        {"la maison ", std::nullopt},        {"hello ", std::nullopt},  // English knows it
        {"aujourd\u2019hui ", std::nullopt},                            // one word, with its apostrophe
        {"peut-\u00EAtre ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The caret counts characters, not bytes: "peut-être " has 10 characters but 11 bytes in
        // UTF-8.
        const auto offer = detector.checkLastWord(c.text, static_cast<std::ptrdiff_t>(text::graphemeCount(c.text)));
        EXPECT_EQ(offer ? std::optional(offer->suggestion) : std::nullopt, c.correction);
    }
    EXPECT_TRUE(detector.currentWordLooksSuspect("bonjuor", 7));
    EXPECT_FALSE(detector.currentWordLooksSuspect("bonjour", 7));
    EXPECT_TRUE(detector.isValidWord("le chat"));
    EXPECT_FALSE(detector.isValidWord("xqzvvw"));
}

TEST_F(TypingOnHunspellTest, CompletesFromTheFrenchListFirst) {
    const WordCompleter completer(*checker_);
    // The completion is only what remains to be typed after "Bonj", not the whole word.
    EXPECT_EQ(completer.completion("Je dis Bonj"), "our");
    EXPECT_EQ(completer.commonCompletion("bonjou", 4), "r");
    // No match gives no value, not an empty string.
    EXPECT_EQ(completer.completion("xqzv"), std::nullopt);
}

TEST_F(TypingOnHunspellTest, CorrectsThePrefixButNotTheWordInProgress) {
    const TypoDetector detector(*checker_);
    const PrefixCorrector corrector(detector);
    // The guess takes over the capital of the typed word, and the comma stays in place.
    EXPECT_EQ(corrector.correctedPrefix("Bonjuor, la maisno est bel"), "Bonjour, la maison est bel");
}

}  // namespace
}  // namespace murmurelle
