#include "MurmurelleCore/BundleBlocklist.h"

#include "MurmurellePlatform/TerminalApplications.h"

namespace murmurelle {

const std::set<std::string>& bundleBlocklist() {
    // Terminals, a code editor, password managers and the keychain, and their kin on a Linux desktop.
    static const auto blocklist = withTerminalApplicationIds<std::set<std::string>>({
        "com.apple.Terminal",
        "com.googlecode.iterm2",
        "org.alacritty",
        "com.mitchellh.ghostty",
        "net.kovidgoyal.kitty",
        "dev.zed.Zed",
        "com.1password.1password",
        "com.1password.1password7",
        "com.apple.keychainaccess",
        // Password managers and keyrings, by desktop-entry id and, where X names them otherwise, by the
        // class of their windows.
        "org.keepassxc.KeePassXC",
        "keepassxc",
        "KeePassXC",
        "keepass2",
        "KeePass2",
        "org.gnome.World.Secrets",
        "bitwarden",
        "Bitwarden",
        "com.bitwarden.desktop",
        "1password",
        "1Password",
        "enpass",
        "Enpass",
        "org.gnome.seahorse.Application",
        "org.kde.kwalletmanager5",
    });
    return blocklist;
}

}  // namespace murmurelle
