#include "MurmurelleCore/BundleBlocklist.h"

namespace murmurelle {

const std::set<std::string>& bundleBlocklist() {
    // Terminals, a code editor, password managers and the keychain, and their kin on a Linux desktop.
    static const std::set<std::string> blocklist{
        "com.apple.Terminal",
        "com.googlecode.iterm2",
        "org.alacritty",
        "com.mitchellh.ghostty",
        "net.kovidgoyal.kitty",
        "dev.zed.Zed",
        "com.1password.1password",
        "com.1password.1password7",
        "com.apple.keychainaccess",
        // Terminals, by desktop-entry id and, where X names them otherwise, by the class of their windows.
        "org.gnome.Terminal",
        "gnome-terminal",
        "Gnome-terminal",
        "org.gnome.Console",
        "org.gnome.Ptyxis",
        "org.kde.konsole",
        "konsole",
        "xfce4-terminal",
        "Xfce4-terminal",
        "xterm",
        "XTerm",
        "UXTerm",
        "URxvt",
        "kitty",
        "Alacritty",
        "alacritty",
        "org.wezfurlong.wezterm",
        "foot",
        "com.gexperts.Tilix",
        "tilix",
        "terminator",
        "Terminator",
        // Password managers and keyrings, the same two ways.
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
    };
    return blocklist;
}

}  // namespace murmurelle
