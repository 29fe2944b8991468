#pragma once

#include "MurmurelleInput/KeyBindings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace murmurelle {

// A key as a Linux keyboard names it, held modifiers first in the order Ctrl, Alt, Super, Maj:
// "Super+Entrée", "Ctrl+Alt+Super+S", "Super+Maj+→". The modifiers are read as the desktop backend
// maps them (control is Ctrl, option Alt, command Super); flags other than those four are not named.
std::string keyName(std::string_view key, std::uint64_t flags);
// The same for a key code of KeyEvent.h; a code without a printed name shows as "touche <code>".
std::string keyName(const Binding& binding);

}  // namespace murmurelle
