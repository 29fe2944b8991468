/*
 * Builds the text shown for a key: the binding overload finds the printed name by key code, then
 * the other puts the held modifiers before it.
 */
#include "MurmurelleInput/KeyNames.h"

#include "MurmurellePlatform/KeyEvent.h"

namespace murmurelle {
namespace {

struct NamedKey {
    std::int64_t code;
    std::string_view name;
};

// What is printed on the keys the bindings can name, as French keyboards print it.
constexpr NamedKey namedKeys[] = {
    {keycode::returnKey, "Entr\u00e9e"},
    {keycode::tab, "Tab"},
    {keycode::space, "Espace"},
    {keycode::backspace, "Retour arri\u00e8re"},
    {keycode::escape, "\u00c9chap"},
    {keycode::leftArrow, "\u2190"},
    {keycode::rightArrow, "\u2192"},
    {keycode::downArrow, "\u2193"},
    {keycode::upArrow, "\u2191"},
    {keycode::s, "S"},
    {keycode::e, "E"},
};

}  // namespace

// The order of these tests fixes the order of the prefixes: "S" with command and control gives
// "Ctrl+Super+S", and no flags gives the bare name.
std::string keyName(std::string_view key, std::uint64_t flags) {
    std::string name;
    if (flags & keyflag::control) name += "Ctrl+";
    if (flags & keyflag::option) name += "Alt+";
    if (flags & keyflag::command) name += "Super+";
    if (flags & keyflag::shift) name += "Maj+";
    name += key;
    return name;
}

std::string keyName(const Binding& binding) {
    for (const auto& named : namedKeys)
        if (named.code == binding.code) return keyName(named.name, binding.flagsRaw);
    // A code missing from the table still keeps its modifiers in front.
    return keyName("touche " + std::to_string(binding.code), binding.flagsRaw);
}

}  // namespace murmurelle
