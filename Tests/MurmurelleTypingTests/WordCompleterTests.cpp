#include "MurmurelleTyping/WordCompleter.h"

#include "MurmurelleTesting/FakeSpellChecker.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

class WordCompleterTest : public ::testing::Test {
protected:
    FakeSpellChecker checker_;
    WordCompleter completer_{checker_};
};

TEST_F(WordCompleterTest, AddsTheEndOfTheFirstSuitableCompletion) {
    checker_.setCompletions("fr", "Bonj", {"Bonj", "abonjour", "bonjour", "bonjours"});
    checker_.setCompletions("fr", "BONJ", {"bonjour"});
    checker_.setCompletions("fr", "hel", {"he"});
    checker_.setCompletions("en", "hel", {"hello", "help"});
    checker_.setCompletions("en", "été", {"étés"});
    checker_.setCompletions("fr", "ab", {"abord"});

    const struct {
        std::string_view text;
        std::optional<std::string> expected;
    } cases[] = {
        {"je dis Bonj", "our"},                          // as long as the word, or not beginning with it: skipped
        {"BONJ", "our"},                                 // the completion's own letters follow the typed ones
        {"hel", "lo"},                                   // nothing suitable in French: English
        {"un été", "s"},         {"ab", std::nullopt},   // two characters are too few
        {"Bonj ", std::nullopt},                         // the word is over
        {"", std::nullopt},      {"xyz", std::nullopt},  // no completions anywhere
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(completer_.completion(c.text), c.expected);
    }
}

TEST_F(WordCompleterTest, CommonCompletionIsWhatEverySuitableCompletionShares) {
    checker_.setCompletions("fr", "bonj", {"bonjour", "Bonjours", "bonj"});
    checker_.setCompletions("fr", "bon", {"bonne", "bonté"});
    checker_.setCompletions("en", "bon", {"bonus"});
    checker_.setCompletions("fr", "maiso", {"maison"});

    const struct {
        std::string_view text;
        std::size_t minLen;
        std::optional<std::string> expected;
    } cases[] = {
        {"bonj", 4, "our"},        {"bon", 4, std::nullopt},  // shorter than minLen
        {"bon", 3, "us"},                                     // French endings share nothing: English
        {"maiso", 4, "n"},                                    // a single completion gives its whole ending
        {"xyzw", 4, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(completer_.commonCompletion(c.text, c.minLen), c.expected);
    }
}

TEST(LongestCommonPrefixTest, IgnoresCaseAndKeepsTheFirstStringsLetters) {
    const struct {
        std::vector<std::string> strings;
        std::string expected;
    } cases[] = {
        {{}, ""},
        {{"abc"}, "abc"},
        {{"ABcd", "abCe", "abcf"}, "ABc"},
        {{"our", "ours"}, "our"},
        {{"x", "y"}, ""},
        {{"\u00C9t\u00E9", "e\u0301tait"}, "\u00C9t"},  // composed or not, the same letters
    };
    for (const auto& c : cases) EXPECT_EQ(WordCompleter::longestCommonPrefix(c.strings), c.expected);
}

}  // namespace
}  // namespace murmurelle
