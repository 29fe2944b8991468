#include "MurmurelleTyping/ChunkSplitter.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(ChunkSplitterTest, TakesOneWordWithItsSpacingAndClosingPunctuation) {
    const struct {
        std::string_view text;
        bool trailingSpace;
        std::string_view chunk;
    } cases[] = {
        {" demain, nous verrons", true, " demain, "},
        {" demain, nous verrons", false, " demain,"},
        {" demain", true, " demain"},         // nothing follows: no space to take
        {"demain  suite", true, "demain "},   // exactly one whitespace character
        {"demain\nsuite", true, "demain\n"},  // a line break counts as whitespace
        {"\n\t demain", false, "\n\t demain"},
        {"aujourd'hui il", false, "aujourd'hui"},
        {"c\u2019est bien", false, "c\u2019est"},
        {"peut-\u00EAtre pas", true, "peut-\u00EAtre "},
        {" fin).", true, " fin)."},  // a run of closing characters stays together
        {" fin\u2026\u00BB et", true, " fin\u2026\u00BB "},
        {"! Bravo", true, "! "},  // punctuation alone makes a chunk
        {" ?", false, " ?"},
        {"", true, ""},
        {"   \n", true, ""},
        {"(entre", true, ""},  // opening characters start no chunk
        {"\u00ABbonjour", true, ""},
        {"\"bonjour", true, ""},
        {"\U0001F604 ok", true, ""},
        {" #tag", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.trailingSpace ? " +space" : ""));
        EXPECT_EQ(ChunkSplitter::nextChunk(c.text, c.trailingSpace), c.chunk);
    }
}

}  // namespace
}  // namespace murmurelle
