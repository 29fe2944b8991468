#include "MurmurelleCore/BundleBlocklist.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(BundleBlocklistTest, HoldsTerminalsEditorsAndPasswordManagers) {
    for (const char* id : {"com.apple.Terminal", "com.mitchellh.ghostty", "net.kovidgoyal.kitty", "dev.zed.Zed",
                           "com.1password.1password7", "org.gnome.World.Secrets"})
        EXPECT_TRUE(bundleBlocklist().contains(id)) << id;
    EXPECT_FALSE(bundleBlocklist().contains("org.gnome.TextEditor"));
}

}  // namespace
}  // namespace murmurelle
