#pragma once

#include <cstdint>
#include <string>

namespace murmurelle {

// Key codes and modifier flags keep the numbering that the bindings, the stored settings and the
// interceptor are written in: virtual key codes and event flag bits. A desktop backend translates its
// own keys (X keysyms, say) into these before anything else sees them.
namespace keycode {
inline constexpr std::int64_t s = 1;
inline constexpr std::int64_t e = 14;
inline constexpr std::int64_t returnKey = 36;
inline constexpr std::int64_t tab = 48;
inline constexpr std::int64_t space = 49;
inline constexpr std::int64_t backspace = 51;
inline constexpr std::int64_t escape = 53;
inline constexpr std::int64_t leftArrow = 123;
inline constexpr std::int64_t rightArrow = 124;
inline constexpr std::int64_t downArrow = 125;
inline constexpr std::int64_t upArrow = 126;
}  // namespace keycode

namespace keyflag {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t function = 0x800000;
// The only bits that bindings compare; every other flag is ignored when keys are matched.
inline constexpr std::uint64_t modifierMask = shift | control | option | command;
}  // namespace keyflag

// One keyboard event as the key tap sees it and as the synthetic keyboard posts it. `text` is the
// Unicode string the key types, in UTF-16 code units, as hosts receive it; empty for keys such as
// Backspace, Tab or the arrows.
struct KeyEvent {
    enum class Type { keyDown, keyUp };

    Type type = Type::keyDown;
    std::int64_t keyCode = 0;
    std::uint64_t flags = 0;
    std::u16string text;

    bool operator==(const KeyEvent&) const = default;
};

}  // namespace murmurelle
