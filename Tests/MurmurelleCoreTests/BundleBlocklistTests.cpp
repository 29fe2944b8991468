/*
 * Checks that the bundle blocklist holds a sample of terminals, editors and password managers but
 * not a plain text editor, and that each known terminal is both on it and disabled for emoji
 * expansion.
 */
#include "MurmurelleCore/BundleBlocklist.h"

#include "MurmurellePlatform/TerminalApplications.h"
#include "MurmurelleTyping/EmojiExpander.h"

#include <gtest/gtest.h>

#include <string>

namespace murmurelle {
namespace {

TEST(BundleBlocklistTest, HoldsTerminalsEditorsAndPasswordManagers) {
    for (const char* id : {"com.apple.Terminal", "com.mitchellh.ghostty", "net.kovidgoyal.kitty", "dev.zed.Zed",
                           "com.1password.1password7", "org.gnome.World.Secrets", "org.kde.konsole", "Gnome-terminal"})
        EXPECT_TRUE(bundleBlocklist().contains(id)) << id;
    EXPECT_FALSE(bundleBlocklist().contains("org.gnome.TextEditor"));
}

TEST(BundleBlocklistTest, SuggestionsAndEmojiExpansionStandDownInTheSameTerminals) {
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(terminalApplicationIds().empty());
    for (std::string_view id : terminalApplicationIds()) {
        EXPECT_TRUE(bundleBlocklist().contains(std::string(id))) << id;
        EXPECT_TRUE(EmojiExpander::disabledBundles().contains(std::string(id))) << id;
    }
}

}  // namespace
}  // namespace murmurelle
