/*
 * Keeps the fixed table of terminal identifiers and lends it out as a read-only view.
 */
#include "MurmurellePlatform/TerminalApplications.h"

#include <array>

namespace murmurelle {

// Spellings differing only in case are separate entries. The array size must match the list: too
// few entries would leave empty identifiers at the end.
std::span<const std::string_view> terminalApplicationIds() {
    static constexpr std::array<std::string_view, 22> ids{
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
    };
    // The span owns nothing; it stays valid because the array is static.
    return ids;
}

}  // namespace murmurelle
