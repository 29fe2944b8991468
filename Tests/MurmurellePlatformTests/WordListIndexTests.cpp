/*
 * Builds a word index from a list in memory and from a file, then asks it for words by prefix,
 * with a limit and a filter that may turn words down.
 */
#include "MurmurellePlatform/WordListIndex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace murmurelle {
namespace {

const auto keepAll = [](std::string_view) { return true; };

TEST(WordListIndexTest, FindsWordsByPrefixShortestFirstIgnoringCase) {
    const auto index =
        WordListIndex::fromWords({"bonjours", "Bonjour", "bon", "bonté", "bond", "abonné", "Été", "étage", "été"});
    using List = std::vector<std::string>;
    EXPECT_EQ(index.wordsWithPrefix("bon", 10, keepAll), (List{"bon", "bond", "bonté", "Bonjour", "bonjours"}));
    EXPECT_EQ(index.wordsWithPrefix("BONJ", 10, keepAll), (List{"Bonjour", "bonjours"}));
    EXPECT_EQ(index.wordsWithPrefix("bon", 2, keepAll), (List{"bon", "bond"}));
    // The prefix spells its first letter as e plus a combining accent, yet finds the words written
    // with a single é. "étage" stays out.
    EXPECT_EQ(index.wordsWithPrefix("e\u0301t\u00E9", 10, keepAll), (List{"Été", "été"}));  // decomposed prefix
    // size() counts bytes: "bond" has 4 and is dropped, "bonté" has 6 since é takes two.
    EXPECT_EQ(index.wordsWithPrefix("bon", 10, [](std::string_view w) { return w.size() > 4; }),
              (List{"bonté", "Bonjour", "bonjours"}));
    EXPECT_TRUE(index.wordsWithPrefix("zz", 10, keepAll).empty());
    // An empty prefix gives nothing, not the whole list.
    EXPECT_TRUE(index.wordsWithPrefix("", 10, keepAll).empty());
}

TEST(WordListIndexTest, LoadsOneWordALineAndReportsAnUnreadableFile) {
    const auto file = std::filesystem::temp_directory_path() / "murmurelle-words-test.txt";
    // A CRLF ending, a blank line and surrounding spaces must leave just three words.
    std::ofstream(file) << "chat\r\nchaton\n\n  chien \n";
    const auto index = WordListIndex::load(file);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->size(), 3u);
    EXPECT_EQ(index->wordsWithPrefix("ch", 10, keepAll), (std::vector<std::string>{"chat", "chien", "chaton"}));
    std::filesystem::remove(file);
    EXPECT_FALSE(WordListIndex::load(file).has_value());
}

}  // namespace
}  // namespace murmurelle
