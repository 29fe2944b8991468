// The text rules under the engine: joining byte pieces into characters, and which pieces are banned.
#include "MurmurelleLlama/TokenBanRules.h"
#include "MurmurelleLlama/Utf8PieceJoiner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmurelle {

TEST(Utf8PieceJoinerTest, HoldsASplitCharacterUntilItIsComplete) {
    struct Case {
        const char* label;
        std::vector<std::string> pieces;
        // One entry per push, empty where the push only held bytes back.
        std::vector<std::string> expected;
    };
    // Bytes E6 and 97 return nothing, and A5 then releases the whole character. A held sequence
    // that breaks comes out as one U+FFFD in front of the text that broke it: E6 97 followed by
    // "a" gives nothing, then U+FFFD and "a". A stray continuation byte has no lead to wait for,
    // so it is replaced at once.
    const Case kCases[] = {
        {"Japanese, one byte a piece", {"\xE6", "\x97", "\xA5", "\xE6\x9C", "\xAC"}, {"", "", "日", "", "本"}},
        {"accent split after its lead byte", {"d\xC3", "\xA9j\xC3", "\xA0"}, {"d", "éj", "à"}},
        {"emoji across two pieces", {"ok \xF0\x9F", "\x99\x82!"}, {"ok ", "🙂!"}},
        {"a lead byte that never completes", {"\xE6\x97", "a"}, {"", "\uFFFDa"}},
        {"a stray continuation byte", {"\x97", "b"}, {"\uFFFD", "b"}},
        {"a new lead byte ends the old sequence", {"\xC3", "\xE6\x97\xA5"}, {"", "\uFFFD日"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        Utf8PieceJoiner joiner;
        std::vector<std::string> out;
        for (const std::string& piece : c.pieces) out.push_back(joiner.push(piece));
        EXPECT_EQ(out, c.expected);
        // Each case ends on a complete or replaced character, so bytes still held here would be
        // text the reader never gets.
        EXPECT_EQ(joiner.pending(), "");
    }
}

TEST(TokenBanRulesTest, EachListTakesItsOwnCharacters) {
    struct Case {
        const char* piece;
        bool markup, digit, emoji;
    };
    // One matching character anywhere in the piece is enough, as in "x7" or " ~". Digits count in
    // ASCII only, so Arabic three and superscript two stay allowed. U+218F and U+2BFF test the
    // edges of the symbol check: the first is outside it, the second inside.
    const Case kCases[] = {
        {"<b>", true, false, false},
        {"**", true, false, false},
        {"##", true, false, false},
        {"`code", true, false, false},
        {" ~", true, false, false},
        {"bonjour", false, false, false},
        {" 2024", false, true, false},
        {"x7", false, true, false},
        {"\u0663", false, false, false},  // Arabic three
        {"\u00B2", false, false, false},
        {"→", false, false, true},
        {"\u2BFF", false, false, true},
        {"\u218F", false, false, false},
        {"🙂", false, false, true},
        {"\u2764\uFE0F", false, false, true},
        {"\U0001F000", false, false, true},
        {"é", false, false, false},
        {"\uFFFD", false, false, false},
        {"<\u0338", false, false, false},  // "<" with a combining overlay is another character
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.piece);
        EXPECT_EQ(tokenbans::hasMarkup(c.piece), c.markup);
        EXPECT_EQ(tokenbans::hasAsciiDigit(c.piece), c.digit);
        EXPECT_EQ(tokenbans::hasEmojiOrSymbol(c.piece), c.emoji);
    }
}

}  // namespace murmurelle
