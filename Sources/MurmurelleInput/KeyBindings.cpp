/*
 * Holds the key tables behind the three configurable choices and the lookups over them. A case's
 * numeric value is its row index, so keyChoiceRow goes from case to row by indexing, and
 * fromString goes back by searching the names and turning the index found into a case. Rows and
 * enumeration must therefore change together.
 */
#include "MurmurelleInput/KeyBindings.h"

#include "MurmurelleInput/KeyNames.h"

#include <span>

namespace murmurelle {

namespace {

// One row per case, in the order of the enumeration's values.
constexpr KeyChoiceRow acceptAllChoices[] = {
    {"disabled", std::nullopt, 0},
    {"rightArrow", keycode::rightArrow, 0},
    {"cmdRight", keycode::rightArrow, keyflag::command},
    {"returnKey", keycode::returnKey, 0},
    {"shiftTab", keycode::tab, keyflag::shift},
};

// Names are the stored form of a choice, so renaming one makes fromString miss values saved under
// the old name.
constexpr KeyChoiceRow commitChoices[] = {
    {"disabled", std::nullopt, 0},
    {"cmdReturn", keycode::returnKey, keyflag::command},
    {"cmdShiftReturn", keycode::returnKey, keyflag::command | keyflag::shift},
    {"optionReturn", keycode::returnKey, keyflag::option},
};

constexpr KeyChoiceRow targetCycleChoices[] = {
    {"disabled", std::nullopt, 0},
    {"cmdShiftRight", keycode::rightArrow, keyflag::command | keyflag::shift},
    {"ctrlRight", keycode::rightArrow, keyflag::control},
    {"optionRight", keycode::rightArrow, keyflag::option},
};

// The row index becomes the case: "optionReturn" is row 3 of the commit table, hence
// CommitKey::optionReturn. An unknown name gives nothing, not `disabled`, so the caller picks the
// fallback.
template <class E>
std::optional<E> find(std::span<const KeyChoiceRow> rows, std::string_view name) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name) return E(static_cast<typename E::Value>(i));
    return std::nullopt;
}

}  // namespace

std::string keyChoiceLabel(const KeyChoiceRow& row) {
    if (!row.keyCode) return "D\u00e9sactiv\u00e9";
    return keyName(Binding{*row.keyCode, row.flags});
}

// The index is not checked: the value must be one of the enumerators. The reference stays valid,
// since the tables are static.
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
