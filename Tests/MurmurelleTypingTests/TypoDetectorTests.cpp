#include "MurmurelleTyping/TypoDetector.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurelleTesting/FakeSpellChecker.h"
#include "MurmurelleTyping/EditDistance.h"
#include "MurmurelleTyping/SpellingLanguages.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

class TypoDetectorTest : public ::testing::Test {
protected:
    TypoDetectorTest() {
        checker_.addWords("fr", {"maison", "chat", "peut", "le"});
        checker_.addWords("en", {"hello", "chat", "the"});
        checker_.setGuesses("fr", "bonjuor", {"bonjours", "bonjour"});  // the closer one comes second
        checker_.setGuesses("en", "bonjuor", {"bonjours"});
    }

    std::optional<std::string> offered(std::string_view text) const {
        const auto suggestion = detector_.checkLastWord(text, static_cast<std::ptrdiff_t>(text::graphemeCount(text)));
        if (!suggestion) return std::nullopt;
        return suggestion->suggestion;
    }

    FakeSpellChecker checker_;
    TypoDetector detector_{checker_};
};

TEST_F(TypoDetectorTest, FindsTheWordThatEndsBeforeTheCaret) {
    const struct {
        std::string_view text;
        std::ptrdiff_t caret;
        std::optional<CharacterRange> range;
    } cases[] = {
        {"bonjuor", 7, CharacterRange{0, 7}},         // nothing needs to separate word and caret
        {"le bonjuor, ", 12, CharacterRange{3, 10}},  // trailing punctuation and spaces skipped
        {"été bonjuor.", 12, CharacterRange{4, 11}},  // positions count characters, not bytes
        {"bonjuor la", 7, CharacterRange{0, 7}},      // a space follows the caret
        {"bonjuor", 3, std::nullopt},                 // inside the word
        {"bonjuor", 0, std::nullopt},                 // at its start
        {"bonjuor", -1, std::nullopt},
        {"bonjuor", 8, std::nullopt},  // beyond the text
        {" , ", 3, std::nullopt},      // no word at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.caret));
        const auto suggestion = detector_.checkLastWord(c.text, c.caret);
        ASSERT_EQ(suggestion.has_value(), c.range.has_value());
        if (!suggestion) continue;
        EXPECT_EQ(suggestion->original, "bonjuor");
        EXPECT_EQ(suggestion->suggestion, "bonjour");
        EXPECT_EQ(suggestion->range, *c.range);
    }
}

// Asked with the text before the caret and its count, the detector reads only the end of the text:
// the word and its range must be those a walk from the start finds, whatever the characters before.
TEST_F(TypoDetectorTest, TheTextBeforeTheCaretGivesWhatTheWholeWalkGives) {
    const std::string texts[] = {
        "Le caf\xC3\xA9 na\xC3\xAF"
        "f bonjuor, ",
        "cafe\xCC\x81 bonjuor\r\n",
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD bonjuor "
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
        "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9"
        "bonjuor",
        "GRO\xC3\x9F \xC4\xB0stanbul bonjuor\xE2\x80\xA6",
    };
    for (const std::string& text : texts) {
        const auto characters = text::graphemes(text);
        for (std::size_t caret = 0; caret <= characters.size(); ++caret) {
            const std::string_view before = text::graphemePrefix(text, caret);
            SCOPED_TRACE(std::string(before));
            // The word as the walk from the start finds it.
            std::size_t end = caret;
            while (end > 0 && !text::isWordGrapheme(characters[end - 1])) --end;
            std::size_t start = end;
            while (start > 0 && text::isWordGrapheme(characters[start - 1])) --start;
            std::string word;
            for (std::size_t i = start; i < end; ++i) word += characters[i];

            const auto suggestion = detector_.checkLastWord(TextBeforeCaret{before, caret});
            const bool beforeAWord = caret < characters.size() && text::isWordGrapheme(characters[caret]);
            EXPECT_EQ(detector_.checkLastWord(text, static_cast<std::ptrdiff_t>(caret)),
                      beforeAWord ? std::optional<TypoSuggestion>() : suggestion);
            if (word == "bonjuor") {
                ASSERT_TRUE(suggestion);
                EXPECT_EQ(suggestion->original, word);
                EXPECT_EQ(suggestion->range, (CharacterRange{start, end}));
            } else {
                EXPECT_FALSE(suggestion);
            }
            EXPECT_EQ(detector_.currentWordLooksSuspect(TextBeforeCaret{before, caret}),
                      detector_.currentWordLooksSuspect(before, static_cast<std::ptrdiff_t>(caret)));
        }
    }
    // A count that cannot be the text's gives nothing rather than another range.
    EXPECT_FALSE(detector_.checkLastWord(TextBeforeCaret{"le bonjuor", 4}));
}

TEST_F(TypoDetectorTest, CorrectsOnlyWhatBothLanguagesRejectWithAClearWinner) {
    checker_.setGuesses("en", "maison", {"mason"});
    checker_.setGuesses("fr", "hello", {"hallo"});
    checker_.setGuesses("fr", "ab", {"an"});
    checker_.setGuesses("fr", "cax", {"car", "cap"});  // French tie: English decides
    checker_.setGuesses("en", "cax", {"cat"});
    checker_.setGuesses("fr", "dox", {"dos"});  // languages tie with different words
    checker_.setGuesses("en", "dox", {"dog"});
    checker_.setGuesses("fr", "tabel", {"table"});  // languages agree
    checker_.setGuesses("en", "tabel", {"table"});
    checker_.setGuesses("fr", "hepl", {"hele"});  // English is closer
    checker_.setGuesses("en", "hepl", {"help"});
    checker_.setGuesses("fr", "Paris", {"Paris"});                               // the guess is the word itself
    checker_.setGuesses("fr", "abcdef", {"azcyez"});                             // three edits away
    checker_.setGuesses("fr", "truc", {"t1", "t2", "t3", "t4", "t5", "trucs"});  // close one beyond the first five
    checker_.setGuesses("fr", "peut-étre", {"peut-être"});

    const struct {
        std::string_view text;
        std::optional<std::string> expected;
    } cases[] = {
        {"maison ", std::nullopt},  // French accepts it, English does not
        {"hello ", std::nullopt},   // English accepts it, French does not
        {"ab ", std::nullopt},      // too short, however wrong
        {"cax ", "cat"},           {"dox ", std::nullopt},       {"tabel ", "table"},
        {"hepl ", "help"},         {"Paris ", std::nullopt},     {"abcdef ", std::nullopt},
        {"truc ", std::nullopt},   {"peut-étre ", std::nullopt},  // one word, flagged only in part: accepted
        {"xyzzy ", std::nullopt},                                 // no guesses at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(offered(c.text), c.expected);
    }
}

// Canonically equivalent spellings are one word: a word typed decomposed is not "corrected" to its own
// composed form, and two forms of one guess are no tie.
TEST_F(TypoDetectorTest, EquivalentSpellingsAreOneWord) {
    const std::string composed = "caf\u00E9";
    const std::string decomposed = "cafe\u0301";
    checker_.setGuesses("fr", "re\u0301sume\u0301", {"r\u00E9sum\u00E9"});
    checker_.setGuesses("en", "re\u0301sume\u0301", {"r\u00E9sum\u00E9"});
    checker_.setGuesses("fr", "cafx", {composed, decomposed});  // one guess in two forms
    checker_.setGuesses("fr", "cafz", {composed});              // the languages agree, in two forms
    checker_.setGuesses("en", "cafz", {decomposed});
    EXPECT_EQ(offered("re\u0301sume\u0301 "), std::nullopt);
    ASSERT_TRUE(offered("cafx "));
    EXPECT_TRUE(text::canonicallyEqual(*offered("cafx "), composed));
    ASSERT_TRUE(offered("cafz "));
    EXPECT_TRUE(text::canonicallyEqual(*offered("cafz "), composed));
}

TEST_F(TypoDetectorTest, OffersNothingUntilEveryLanguageHasItsGuesses) {
    checker_.setGuessesPending(true);
    EXPECT_EQ(offered("bonjuor "), std::nullopt);
    checker_.setGuessesPending(false);
    EXPECT_EQ(offered("bonjuor "), "bonjour");
}

TEST_F(TypoDetectorTest, SuspectsTheWordUnderTheCaretWithoutAskingForGuesses) {
    const struct {
        std::string_view text;
        std::ptrdiff_t caret;
        bool suspect;
    } cases[] = {
        {"bonjuor", 7, true},  {"bonjuor", 3, true},  // the word extends past the caret
        {"bonjuor", 0, false}, {"bonjuor", 8, false}, {"bonjuor ", 8, false},  {"la maison", 9, false},
        {"hello", 5, false},   {"xq", 2, false},      {"peut-étre", 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.caret));
        EXPECT_EQ(detector_.currentWordLooksSuspect(c.text, c.caret), c.suspect);
    }
    EXPECT_EQ(checker_.guessRequests(), 0u);
}

TEST_F(TypoDetectorTest, ValidatesTrimmedTextAskingTheNamedLanguageFirst) {
    const struct {
        std::string_view text;
        std::optional<std::string_view> language;
        bool valid;
        std::vector<std::string> asked;
    } cases[] = {
        {"", std::nullopt, true, {}},
        {" \n\t", std::nullopt, true, {}},
        {" maison\n", std::nullopt, true, {"fr"}},
        {"hello", std::nullopt, true, {"fr", "en"}},
        {"xyzzy", std::nullopt, false, {"fr", "en"}},
        {"xyzzy", "Klingon", false, {"fr", "en"}},
        {"xyzzy", "French", false, {"fr", "en"}},
        {"xyzzy", "GERMAN", false, {"de", "fr", "en"}},
        {"le chat", std::nullopt, true, {"fr"}},
        {"le xyzzy", std::nullopt, true, {"fr"}},  // only part of the text flagged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FakeSpellChecker checker;
        checker.addWords("fr", {"maison", "le", "chat"});
        checker.addWords("en", {"hello"});
        EXPECT_EQ(TypoDetector(checker).isValidWord(c.text, c.language), c.valid);
        EXPECT_EQ(checker.checkedLanguages(), c.asked);
    }

    FakeSpellChecker withoutGerman;
    withoutGerman.removeDictionary("de");
    EXPECT_FALSE(TypoDetector(withoutGerman).isValidWord("xyzzy", "German"));
    EXPECT_EQ(withoutGerman.checkedLanguages(), (std::vector<std::string>{"fr", "en"}));
}

TEST_F(TypoDetectorTest, AnIgnoredWordIsAcceptedByEveryDetector) {
    const TypoDetector other(checker_);
    ASSERT_EQ(offered("bonjuor "), "bonjour");
    other.ignore("bonjuor");
    EXPECT_EQ(offered("bonjuor "), std::nullopt);
    EXPECT_FALSE(detector_.currentWordLooksSuspect("bonjuor", 7));
    EXPECT_TRUE(detector_.isValidWord("bonjuor"));
}

TEST(TypoLanguageCodeTest, MapsLanguageNamesIgnoringCase) {
    const struct {
        std::optional<std::string_view> name;
        std::optional<std::string_view> code;
    } cases[] = {
        {"French", "fr"},     {"english", "en"},
        {"Spanish", "es"},    {"German", "de"},
        {"Italian", "it"},    {"Portuguese", "pt"},
        {"DUTCH", "nl"},      {"Klingon", std::nullopt},
        {"fr", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TypoDetector::spellLanguageCode(c.name), c.code) << c.name.value_or("(none)");
}

TEST(EditDistanceTest, CountsCharactersAndCheapensAdjacentSwaps) {
    EXPECT_DOUBLE_EQ(editDistance::typoDistance("ab", "ba"), 0.85);
    EXPECT_DOUBLE_EQ(editDistance::typoDistance("", "abc"), 3.0);
    EXPECT_DOUBLE_EQ(editDistance::typoDistance("abc", ""), 3.0);
    EXPECT_DOUBLE_EQ(editDistance::typoDistance("bonjuor", "bonjour"), 0.85);
    EXPECT_DOUBLE_EQ(editDistance::typoDistance("abcdef", "bacdfe"), 1.7);  // two separate swaps
    EXPECT_EQ(editDistance::levenshtein("chat", "chien"), 3u);
    EXPECT_EQ(editDistance::levenshtein("ab", "ba"), 2u);
    EXPECT_EQ(editDistance::levenshtein("abcdef", "bacdfe"), 4u);
    EXPECT_EQ(editDistance::levenshtein("", "abc"), 3u);
    // One character whatever its encoding: precomposed against decomposed, and a cluster of code points.
    EXPECT_EQ(editDistance::levenshtein("caf\u00E9", "cafe\u0301"), 0u);
    EXPECT_EQ(editDistance::levenshtein("a\U0001F44D\U0001F3FD", "a"), 1u);
}

TEST(SpellingFilesReportTest, LogsEachKindOfMissingFileOnce) {
    FakeSpellChecker complete;
    LogCapture capture;
    reportMissingSpellingFiles(complete);
    EXPECT_TRUE(capture.entries().empty());

    FakeSpellChecker withoutEnglish;
    withoutEnglish.removeDictionary("en");
    reportMissingSpellingFiles(withoutEnglish);
    EXPECT_EQ(capture.count("spell_dictionary_missing"), 1u);
    EXPECT_EQ(capture.lastCount("spell_dictionary_missing"), 1);
    EXPECT_EQ(capture.count("spell_word_list_missing"), 1u);
}

}  // namespace
}  // namespace murmurelle
