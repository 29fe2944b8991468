#include "MurmurelleTyping/PrefixCorrector.h"

#include "MurmurelleTesting/FakeSpellChecker.h"
#include "MurmurelleTyping/TypoDetector.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

class PrefixCorrectorTest : public ::testing::Test {
protected:
    PrefixCorrectorTest() {
        checker_.addWords("fr", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "la", "maison"});
        for (const std::string word : {"bonjuor", "bonJuor", "bonjuor2"}) checker_.setGuesses("fr", word, {"bonjour"});
        checker_.setGuesses("fr", "maisno", {"maison"});
        checker_.setGuesses("fr", "Maisom", {"maison"});
        checker_.setGuesses("fr", "l'\u00C9toille", {"l'\u00C9toile"});
        checker_.setGuesses("fr", "MacTrucc", {"MacTruc"});
        checker_.setGuesses("fr", "xq", {"x"});
    }

    FakeSpellChecker checker_;
    TypoDetector detector_{checker_};
    PrefixCorrector corrector_{detector_};
};

TEST_F(PrefixCorrectorTest, CorrectsCompletedWordsAndNothingElse) {
    const struct {
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"", ""},
        {"bonjuor", "bonjuor"},  // the word in progress stays as typed
        {"bonjuor maisno", "bonjour maisno"},
        {"Maisom, la", "Maison, la"},                            // initial capital restored on the guess
        {"bonjuor  ,\tmaisno !\n ", "bonjour  ,\tmaison !\n "},  // separators byte for byte
        {"l'\u00C9toille ", "l'\u00C9toile "},                   // capital after an apostrophe is prose
        {"MacTrucc ", "MacTruc "},                               // inner capital after a capital is prose
        {"bonJuor ", "bonJuor "},                                // inner capital after a lower-case start: a name
        {"bonjuor2 ", "bonjuor2 "},                              // a digit: not prose
        {"xq ", "xq "},                                          // too short
        {"bonjuor a b c d e f g h i j k ", "bonjour a b c d e f g h i j k "},      // 12 words
        {"bonjuor a b c d e f g h i j k l ", "bonjuor a b c d e f g h i j k l "},  // 13: out of budget
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(corrector_.correctedPrefix(c.text), c.expected);
    }
}

TEST_F(PrefixCorrectorTest, TheDetectedLanguageChangesNothing) {
    EXPECT_EQ(corrector_.correctedPrefix("bonjuor maisno ", "English"), "bonjour maison ");
}

}  // namespace
}  // namespace murmurelle
