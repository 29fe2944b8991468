#include "MurmurelleInput/KeyBindings.h"

#include "MurmurellePlatform/KeyEvent.h"

#include <span>

namespace murmurelle {

namespace {

// One row per case, in the order of the enumeration's values.
constexpr KeyChoiceRow acceptAllChoices[] = {
    {"disabled", std::nullopt, 0, "D\u00e9sactiv\u00e9"},
    {"rightArrow", keycode::rightArrow, 0, "\u2192 Fl\u00e8che droite"},
    {"cmdRight", keycode::rightArrow, keyflag::command, "\u2318\u2192 Cmd + Fl\u00e8che droite"},
    {"returnKey", keycode::returnKey, 0, "\u21a9 Entr\u00e9e"},
    {"shiftTab", keycode::tab, keyflag::shift, "\u21e7\u21e5 Maj + Tab"},
};

constexpr KeyChoiceRow commitChoices[] = {
    {"disabled", std::nullopt, 0, "D\u00e9sactiv\u00e9"},
    {"cmdReturn", keycode::returnKey, keyflag::command, "\u2318\u21a9 Cmd + Entr\u00e9e"},
    {"cmdShiftReturn", keycode::returnKey, keyflag::command | keyflag::shift,
     "\u2318\u21e7\u21a9 Cmd + Maj + Entr\u00e9e"},
    {"optionReturn", keycode::returnKey, keyflag::option, "\u2325\u21a9 Option + Entr\u00e9e"},
};

constexpr KeyChoiceRow targetCycleChoices[] = {
    {"disabled", std::nullopt, 0, "D\u00e9sactiv\u00e9"},
    {"cmdShiftRight", keycode::rightArrow, keyflag::command | keyflag::shift,
     "\u2318\u21e7\u2192 Cmd + Maj + Fl\u00e8che droite"},
    {"ctrlRight", keycode::rightArrow, keyflag::control, "\u2303\u2192 Ctrl + Fl\u00e8che droite"},
    {"optionRight", keycode::rightArrow, keyflag::option, "\u2325\u2192 Option + Fl\u00e8che droite"},
};

template <class E>
std::optional<E> find(std::span<const KeyChoiceRow> rows, std::string_view name) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name) return E(static_cast<typename E::Value>(i));
    return std::nullopt;
}

}  // namespace

template <>
const KeyChoiceRow& keyChoiceRow<AcceptAllKeyCases>(AcceptAllKeyCases::Value value) {
    return acceptAllChoices[value];
}
template <>
const KeyChoiceRow& keyChoiceRow<CommitKeyCases>(CommitKeyCases::Value value) {
    return commitChoices[value];
}
template <>
const KeyChoiceRow& keyChoiceRow<TargetCycleKeyCases>(TargetCycleKeyCases::Value value) {
    return targetCycleChoices[value];
}

template <>
std::optional<AcceptAllKey> fromString<AcceptAllKey>(std::string_view name) {
    return find<AcceptAllKey>(acceptAllChoices, name);
}
template <>
std::optional<CommitKey> fromString<CommitKey>(std::string_view name) {
    return find<CommitKey>(commitChoices, name);
}
template <>
std::optional<TargetCycleKey> fromString<TargetCycleKey>(std::string_view name) {
    return find<TargetCycleKey>(targetCycleChoices, name);
}

}  // namespace murmurelle
