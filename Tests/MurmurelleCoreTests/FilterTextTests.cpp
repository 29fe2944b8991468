#include "MurmurelleCore/FilterText.h"
#include "MurmurelleCore/OutputFilter.h"

#include "MurmurelleBase/Text.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(FilterTextTest, CharacterCountFromTheEnd) {
    const std::string kTexts[] = {
        repeated("Déjà vu, ", 400),
        repeated("e\u0301", 900),
        "ab" + repeated("\U0001F1EB\U0001F1F7", 600),
        repeated("x\r\n", 800),
        repeated("a", 3000) + repeated("\u0301", 50),
        "",
        "é",
    };
    for (const auto& text : kTexts) {
        for (std::size_t count : {1u, 2u, 120u, 240u, 5000u}) {
            SCOPED_TRACE(std::to_string(text.size()) + " bytes, " + std::to_string(count));
            EXPECT_EQ(FilterText::hasFewerCharacters(text, count), text::graphemeCount(text) < count);
        }
    }
}

// The repeat check reads the end of the tail first; a long word being typed must not fool it.
TEST(FilterTextTest, LongTailsInTheRepeatChecks) {
    const std::string tail = repeated("Une phrase déjà écrite. ", 120) + "Je disais : Bonjour Marc, comm";
    EXPECT_TRUE(OutputFilter::ghostIsRepeatingPrefix("Bonjour Marc", tail));
    // A word being typed that is longer than the window the check looks at first.
    const std::string greeting = repeated("Une phrase déjà écrite. ", 120) + "Je disais : Bonjour Marc, ";
    EXPECT_TRUE(OutputFilter::ghostIsRepeatingPrefix("Bonjour Marc", greeting + repeated("é", 400)));
    EXPECT_FALSE(OutputFilter::ghostIsRepeatingPrefix("Bonjour Marc", repeated("é", 3000)));
    EXPECT_EQ(OutputFilter::stripPrefixOverlap("écrite. Et puis", tail.substr(0, tail.find("Je disais"))), "Et puis");
}

}  // namespace
}  // namespace murmurelle
