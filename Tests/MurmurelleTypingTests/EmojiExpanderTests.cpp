/*
 * Checks the step that turns a typed :shortcode: into an emoji, the table behind it and the list
 * of apps where it is disabled. Detection looks at the end of the text and answers with the number
 * of characters to delete there and the text to insert. The deleted part includes the separator
 * that set off the expansion, so the inserted text has to end with that same separator.
 */
#include "MurmurelleTyping/EmojiExpander.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleTyping/EmojiTable.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(EmojiExpanderTest, ExpandsAKnownShortcodeOnceASeparatorFollows) {
    // The count covers both colons, the name and the separator: ":thumbsup: " is 1 + 8 + 1 + 1 =
    // 11. Case is ignored, and the result carries the shortcode in lower case.
    const struct {
        std::string_view text;
        std::optional<EmojiExpansion> expansion;
    } cases[] = {
        {":x: ", EmojiExpansion{4, "\u274C ", "x"}},
        {":smile: ", EmojiExpansion{8, "\U0001F604 ", "smile"}},
        {"Salut :Smile: ", EmojiExpansion{8, "\U0001F604 ", "smile"}},
        {"ok:smile:\n", EmojiExpansion{8, "\U0001F604\n", "smile"}},  // text before the colon does not matter
        {"42:heart:\t", EmojiExpansion{8, "\u2764\uFE0F\t", "heart"}},
        {":thumbsup: ", EmojiExpansion{11, "\U0001F44D ", "thumbsup"}},
        {"12:30: ", std::nullopt},  // a time, not a shortcode
        {":: ", std::nullopt},
        {":smile:", std::nullopt},   // no separator yet
        {":smile:.", std::nullopt},  // not a separator
        {":smile:\r\n", std::nullopt},
        {":smi le: ", std::nullopt},
        {":smi.le: ", std::nullopt},
        {"smile: ", std::nullopt},  // no opening colon
        {":a+b: ", std::nullopt},   // a shortcode, but none in the table
        {":x-y: ", std::nullopt},
        {":x:", std::nullopt},
        {"x: ", std::nullopt},
        {"caf\xC3\xA9:smile: ", EmojiExpansion{8, "\U0001F604 ", "smile"}},  // read from the end, whatever precedes
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD:x: ", EmojiExpansion{4, "\u274C ", "x"}},
        {":x:\xCC\x81 ", std::nullopt},  // the colon carries an accent: no longer a colon
        {":x: \xCC\x81", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EmojiExpander::detect(c.text), c.expansion);
    }
}

TEST(EmojiExpanderTest, EveryTableEntryExpands) {
    const auto& table = EmojiTable::map();
    // The size is exact, so adding or removing an entry means changing this number too.
    EXPECT_EQ(table.size(), 195u);
    for (const auto& [shortcode, emoji] : table) {
        SCOPED_TRACE(shortcode);
        const auto points = text::codePoints(emoji);
        // An emoji is one code point, or two when the second is U+FE0F, the selector for emoji
        // presentation. Joined sequences and skin tones do not pass.
        ASSERT_TRUE(points.size() == 1 || (points.size() == 2 && points[1] == 0xFE0F));
        const auto expansion = EmojiExpander::detect(":" + shortcode + ": ");
        // Has to be an ASSERT, since the lines after it dereference the result.
        ASSERT_TRUE(expansion.has_value());
        EXPECT_EQ(expansion->insert, emoji + " ");
        // The 3 stands for two colons and the space: "heart" gives 5 + 3 = 8.
        EXPECT_EQ(expansion->deleteChars, text::graphemeCount(shortcode) + 3);
    }
    // Some emoji have two names, and both must keep giving the same one.
    EXPECT_EQ(table.at("boom"), table.at("collision"));
    EXPECT_EQ(table.at("tired_face"), table.at("weary"));
    EXPECT_EQ(table.at("fist"), table.at("raised_fist"));
    EXPECT_EQ(table.at("sunglasses"), table.at("sunglasses_face"));
}

TEST(EmojiExpanderTest, DisabledBundlesMatchExactly) {
    const auto& bundles = EmojiExpander::disabledBundles();
    // Also exact: a change to the list has to change this number.
    EXPECT_EQ(bundles.size(), 58u);
    EXPECT_TRUE(bundles.contains("com.apple.Terminal"));
    EXPECT_TRUE(bundles.contains("org.gnome.Terminal"));  // a Linux desktop-entry id
    EXPECT_TRUE(bundles.contains("Gnome-terminal"));      // the class of its windows
    EXPECT_FALSE(bundles.contains("org.gnome.TextEditor"));
    EXPECT_TRUE(bundles.contains("com.microsoft.VSCode"));
    EXPECT_FALSE(bundles.contains("com.apple.terminal"));
    EXPECT_FALSE(bundles.contains("com.apple.TextEdit"));
}

}  // namespace
}  // namespace murmurelle
