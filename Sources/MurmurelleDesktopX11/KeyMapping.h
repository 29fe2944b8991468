#pragma once

// The translation between X's keys (keysyms, modifier state) and the virtual key codes and flags in
// which bindings and settings are written. Not for use outside this folder.

#include "MurmurellePlatform/KeyEvent.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle::x11 {

// The keysym that types a key of the US layout, with no modifier; nothing for a key code we do not map.
std::optional<KeySym> keysymOfKeyCode(std::int64_t keyCode);
// The virtual key code of a keysym (its unshifted form first), or nothing.
std::optional<std::int64_t> keyCodeOfKeysym(KeySym keysym);

std::uint64_t flagsOfState(unsigned int state);
unsigned int stateOfFlags(std::uint64_t flags);

// The character a keysym types (Latin-1 and the 0x01000000 Unicode range, and the keypad), or nothing
// for keys that type no text (Tab, Return, Backspace and the arrows count as none).
std::optional<char32_t> characterOfKeysym(KeySym keysym);
// The keysym that types `character`, the Unicode-range one where Latin-1 has none.
KeySym keysymOfCharacter(char32_t character);

// A key press as bindings see it.
KeyEvent keyEventOf(Display* display, unsigned int keycode, unsigned int state, bool keyDown);

}  // namespace murmurelle::x11
