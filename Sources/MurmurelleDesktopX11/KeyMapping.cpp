/*
 * Translates both ways between X keysyms and modifier bits and the key codes and flags used by
 * bindings. One table serves both directions for keys, and keyEventOf joins the pieces: the
 * unshifted keysym identifies the key, while the keysym at the shift level supplies the text.
 * Keeping these apart lets a binding match the same key whether or not Shift is down.
 */
#include "MurmurelleDesktopX11/KeyMapping.h"

#include "MurmurelleBase/Text.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace murmurelle::x11 {
namespace {

// The virtual key codes of the US layout's keys.
constexpr std::array<std::pair<std::int64_t, KeySym>, 62> table{{
    {0, XK_a},       {1, XK_s},          {2, XK_d},
    {3, XK_f},       {4, XK_h},          {5, XK_g},
    {6, XK_z},       {7, XK_x},          {8, XK_c},
    {9, XK_v},       {11, XK_b},         {12, XK_q},
    {13, XK_w},      {14, XK_e},         {15, XK_r},
    {16, XK_y},      {17, XK_t},         {18, XK_1},
    {19, XK_2},      {20, XK_3},         {21, XK_4},
    {22, XK_6},      {23, XK_5},         {24, XK_equal},
    {25, XK_9},      {26, XK_7},         {27, XK_minus},
    {28, XK_8},      {29, XK_0},         {30, XK_bracketright},
    {31, XK_o},      {32, XK_u},         {33, XK_bracketleft},
    {34, XK_i},      {35, XK_p},         {36, XK_Return},
    {37, XK_l},      {38, XK_j},         {39, XK_apostrophe},
    {40, XK_k},      {41, XK_semicolon}, {42, XK_backslash},
    {43, XK_comma},  {44, XK_slash},     {45, XK_n},
    {46, XK_m},      {47, XK_period},    {48, XK_Tab},
    {49, XK_space},  {50, XK_grave},     {51, XK_BackSpace},
    {53, XK_Escape}, {76, XK_KP_Enter},  {115, XK_Home},
    {116, XK_Prior}, {117, XK_Delete},   {119, XK_End},
    {121, XK_Next},  {123, XK_Left},     {124, XK_Right},
    {125, XK_Down},  {126, XK_Up},
}};

}  // namespace

std::optional<KeySym> keysymOfKeyCode(std::int64_t keyCode) {
    for (const auto& [code, keysym] : table)
        if (code == keyCode) return keysym;
    return std::nullopt;
}

// XConvertCase folds letters only: "A" becomes "a" and finds code 0, but "!" does not become "1"
// and finds nothing. Pass the unshifted keysym where the key itself is meant.
std::optional<std::int64_t> keyCodeOfKeysym(KeySym keysym) {
    KeySym lower = 0, upper = 0;
    XConvertCase(keysym, &lower, &upper);
    // Shift with Tab commonly produces this separate keysym, which has no lower-case form; it is
    // mapped by hand so that it still yields 48.
    if (keysym == XK_ISO_Left_Tab) lower = XK_Tab;
    for (const auto& [code, sym] : table)
        if (sym == lower || sym == keysym) return code;
    return std::nullopt;
}

// Mod1 is taken as Alt and Mod4 as Super, the usual X assignment. Bits not tested here, such as
// Mod2, are dropped.
std::uint64_t flagsOfState(unsigned int state) {
    std::uint64_t flags = 0;
    if (state & ShiftMask) flags |= keyflag::shift;
    if (state & ControlMask) flags |= keyflag::control;
    if (state & Mod1Mask) flags |= keyflag::option;
    if (state & Mod4Mask) flags |= keyflag::command;
    if (state & LockMask) flags |= keyflag::capsLock;
    return flags;
}

// Not a full inverse of flagsOfState: capsLock sets no bit, so a state built here never asks for
// the lock.
unsigned int stateOfFlags(std::uint64_t flags) {
    unsigned int state = 0;
    if (flags & keyflag::shift) state |= ShiftMask;
    if (flags & keyflag::control) state |= ControlMask;
    if (flags & keyflag::option) state |= Mod1Mask;
    if (flags & keyflag::command) state |= Mod4Mask;
    return state;
}

std::optional<char32_t> characterOfKeysym(KeySym keysym) {
    // In these two ranges a keysym's number equals its code point; the control codes between them
    // are left out.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return char32_t(keysym);
    // Removing the top byte gives the code point: 0x010020ac becomes 0x20ac, the euro sign.
    if ((keysym & 0xff000000) == 0x01000000) return char32_t(keysym & 0x00ffffff);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return char32_t(U'0' + (keysym - XK_KP_0));
    if (keysym == XK_EuroSign) return U'€';
    return std::nullopt;
}

// The euro sign comes out as 0x010020ac, not XK_EuroSign; characterOfKeysym reads both back as the
// same character.
KeySym keysymOfCharacter(char32_t character) {
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff)) return KeySym(character);
    return KeySym(0x01000000 | character);
}

KeyEvent keyEventOf(Display* display, unsigned int keycode, unsigned int state, bool keyDown) {
    KeyEvent event;
    event.type = keyDown ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
    event.flags = flagsOfState(state);
    const KeySym base = XkbKeycodeToKeysym(display, KeyCode(keycode), 0, 0);
    // An unmapped key still gets a distinct code: X keycode 94 becomes 1094. The table ends at
    // 126, so the two ranges cannot meet.
    event.keyCode = keyCodeOfKeysym(base).value_or(1000 + std::int64_t(keycode));
    const int level = (state & ShiftMask) ? 1 : 0;
    const KeySym typed = XkbKeycodeToKeysym(display, KeyCode(keycode), 0, level);
    // With Control or Mod4 held the press is a command, so the event carries no text; Mod1 alone
    // does not suppress it.
    if ((state & (ControlMask | Mod4Mask)) == 0) {
        // A key with no symbol at the shift level gives 0, and its unshifted symbol is used
        // instead.
        if (const auto character = characterOfKeysym(typed ? typed : base)) {
            std::string utf8;
            const char32_t c = *character;
            // Encodes the character as UTF-8 for text::toUtf16: 0x20ac takes the three-byte branch
            // and gives e2 82 ac.
            if (c < 0x80) {
                utf8 += char(c);
            } else if (c < 0x800) {
                utf8 += char(0xc0 | (c >> 6));
                utf8 += char(0x80 | (c & 0x3f));
            } else if (c < 0x10000) {
                utf8 += char(0xe0 | (c >> 12));
                utf8 += char(0x80 | ((c >> 6) & 0x3f));
                utf8 += char(0x80 | (c & 0x3f));
            } else {
                utf8 += char(0xf0 | (c >> 18));
                utf8 += char(0x80 | ((c >> 12) & 0x3f));
                utf8 += char(0x80 | ((c >> 6) & 0x3f));
                utf8 += char(0x80 | (c & 0x3f));
            }
            event.text = text::toUtf16(utf8);
        }
    }
    return event;
}

}  // namespace murmurelle::x11
