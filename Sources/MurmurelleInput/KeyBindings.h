#pragma once

#include "MurmurellePlatform/KeyEvent.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// One key the interceptor listens for: a key code and the exact modifiers that must be held, in the
// numbering of KeyEvent.h.
struct Binding {
    std::int64_t code = 0;
    std::uint64_t flagsRaw = 0;

    bool operator==(const Binding&) const = default;
};

// The cases of the three choices, each a plain enumeration with its cases in their listed order
// (`allCases`); KeyChoice gives them their behaviour.
struct AcceptAllKeyCases {
    enum Value : std::uint8_t { disabled, rightArrow, cmdRight, returnKey, shiftTab };
    static constexpr std::array<Value, 5> allCases = {disabled, rightArrow, cmdRight, returnKey, shiftTab};
};
struct CommitKeyCases {
    enum Value : std::uint8_t { disabled, cmdReturn, cmdShiftReturn, optionReturn };
    static constexpr std::array<Value, 4> allCases = {disabled, cmdReturn, cmdShiftReturn, optionReturn};
};
struct TargetCycleKeyCases {
    enum Value : std::uint8_t { disabled, cmdShiftRight, ctrlRight, optionRight };
    static constexpr std::array<Value, 4> allCases = {disabled, cmdShiftRight, ctrlRight, optionRight};
};

// A case's key, modifiers and stored name.
struct KeyChoiceRow {
    std::string_view name;
    std::optional<std::int64_t> keyCode;  // none for `disabled`
    std::uint64_t flags;
};

// What a choice's picker shows: "Désactivé", or the key's name as the keyboard has it.
std::string keyChoiceLabel(const KeyChoiceRow& row);

// The table row of a case; one table per enumeration.
template <class Cases>
const KeyChoiceRow& keyChoiceRow(typename Cases::Value value);
template <>
const KeyChoiceRow& keyChoiceRow<AcceptAllKeyCases>(AcceptAllKeyCases::Value value);
template <>
const KeyChoiceRow& keyChoiceRow<CommitKeyCases>(CommitKeyCases::Value value);
template <>
const KeyChoiceRow& keyChoiceRow<TargetCycleKeyCases>(TargetCycleKeyCases::Value value);

// One of the user's choices for a configurable key. Each is stored by its case name; `disabled`
// binds no key. Labels are shown in the preferences window and wherever a text names the key.
template <class Cases>
class KeyChoice : public Cases {
public:
    using Value = typename Cases::Value;

    constexpr KeyChoice(Value value) : value_(value) {}  // NOLINT: a choice is its case
    constexpr operator Value() const { return value_; }  // NOLINT: so that switch works

    std::optional<std::int64_t> keyCode() const { return row().keyCode; }
    std::uint64_t requiredFlagsRaw() const { return row().flags; }
    std::string label() const { return keyChoiceLabel(row()); }
    std::optional<Binding> binding() const {
        if (!row().keyCode) return std::nullopt;
        return Binding{*row().keyCode, row().flags};
    }
    std::string_view name() const { return row().name; }

private:
    const KeyChoiceRow& row() const { return keyChoiceRow<Cases>(value_); }
    Value value_;
};

// The two global hotkeys: exactly these modifiers with S switch the program on or off, with E switch
// the context enrichment off at once.
inline constexpr std::uint64_t hotkeyModifiers = keyflag::control | keyflag::option | keyflag::command;
inline constexpr Binding toggleEnabledHotkey{keycode::s, hotkeyModifiers};
inline constexpr Binding enrichmentOffHotkey{keycode::e, hotkeyModifiers};

using AcceptAllKey = KeyChoice<AcceptAllKeyCases>;
using CommitKey = KeyChoice<CommitKeyCases>;
using TargetCycleKey = KeyChoice<TargetCycleKeyCases>;

inline std::string_view toString(AcceptAllKey key) {
    return key.name();
}
inline std::string_view toString(CommitKey key) {
    return key.name();
}
inline std::string_view toString(TargetCycleKey key) {
    return key.name();
}
template <class E>
std::optional<E> fromString(std::string_view name);
// Exact, case-sensitive case names only.
template <>
std::optional<AcceptAllKey> fromString<AcceptAllKey>(std::string_view name);
template <>
std::optional<CommitKey> fromString<CommitKey>(std::string_view name);
template <>
std::optional<TargetCycleKey> fromString<TargetCycleKey>(std::string_view name);

}  // namespace murmurelle

template <class Cases>
struct std::hash<murmurelle::KeyChoice<Cases>> {
    std::size_t operator()(murmurelle::KeyChoice<Cases> key) const noexcept {
        return static_cast<std::size_t>(static_cast<typename Cases::Value>(key));
    }
};
