/*
 * Checks the offsets and groups that Regex reports over UTF-8 text, its two kinds of replacement,
 * and its handling of user patterns. A match gives offsets, so the searched string is passed back
 * to in() and group() to read the matched text.
 */
#include "MurmurelleBase/Regex.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(RegexTest, OffsetsAreUtf8Bytes) {
    const Regex word("\\p{L}+");
    const std::string text = "\xC3\xA9t\xC3\xA9 chaud";
    const auto matches = word.allMatches(text);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].in(text), "\xC3\xA9t\xC3\xA9");
    // Each é takes two bytes, so the first word fills bytes 0 to 4 and the space is byte 5;
    // counting characters would give 4.
    EXPECT_EQ(matches[1].begin, 6u);
    EXPECT_EQ(matches[1].in(text), "chaud");
}

TEST(RegexTest, GroupsFlagsAndReplacement) {
    const Regex pair("(\\d+)(?:,(\\d+))?", Regex::none);
    const std::string text = "12,50 et 7";
    const auto matches = pair.allMatches(text);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(*matches[0].group(text, 2), "50");
    // The second match is "7", with no comma part, so group 2 is absent rather than an empty
    // string.
    EXPECT_FALSE(matches[1].group(text, 2).has_value());
    EXPECT_TRUE(Regex("^bonjour$", Regex::caseInsensitive).matchesWhole("BONJOUR"));
    EXPECT_EQ(Regex("\\s+").replaceAll("a   b\tc", " "), "a b c");
    EXPECT_EQ(Regex("x").replaceAllLiteral("axb", "$1"), "a$1b");
}

TEST(RegexTest, UserPatternsAreCheckedAndTimeLimited) {
    EXPECT_FALSE(Regex::compileUserPattern("(unclosed").has_value());
    const auto runaway = Regex::compileUserPattern("(a+)+$", Regex::none, 5);
    ASSERT_TRUE(runaway.has_value());
    // Catastrophic backtracking gives up as "no match" instead of hanging.
    EXPECT_FALSE(runaway->contains(std::string(40, 'a') + "!"));
    EXPECT_TRUE(Regex::compileUserPattern("Slack.*")->matchesWhole("Slack - général"));
}

}  // namespace
}  // namespace murmurelle
