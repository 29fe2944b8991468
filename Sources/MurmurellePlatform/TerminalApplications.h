#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

namespace murmurelle {

// The terminal emulators of a Linux desktop, by the identifier the workspace gives them: the
// desktop-entry id and, where X names their windows otherwise, the class of those windows. Suggestions,
// the history, emoji expansion and typo corrections all stand down in them, so they read this one list.
std::span<const std::string_view> terminalApplicationIds();

// A set of strings that holds `others` and every terminal.
template <class Set>
Set withTerminalApplicationIds(std::initializer_list<std::string_view> others) {
    Set ids;
    for (std::string_view id : others) ids.emplace(id);
    for (std::string_view id : terminalApplicationIds()) ids.emplace(id);
    return ids;
}

}  // namespace murmurelle
