/*
 * Pins down the key choices for accepting, committing and cycling: their names, order and labels,
 * and the key and modifiers each one binds. A template runs the rules the three choice types share
 * over their listed cases, and a table then fixes concrete bindings and labels. The remaining
 * tests cover how a binding is spelled out for the user and which names are refused when read
 * back.
 */
#include "MurmurelleInput/KeyBindings.h"
#include "MurmurelleInput/KeyNames.h"

#include "MurmurellePlatform/KeyEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace murmurelle {
namespace {

// E has to offer allCases, label, keyCode, binding and requiredFlagsRaw, and a hash for the set.
// The set catches a case listed twice; a case missing from allCases is not noticed here.
template <class E>
void expectRoundTripOfEveryCase() {
    std::unordered_set<E> seen;
    for (E choice : E::allCases) {
        const auto name = toString(choice);
        EXPECT_EQ(fromString<E>(name), choice) << name;
        EXPECT_FALSE(choice.label().empty()) << name;
        EXPECT_TRUE(seen.insert(choice).second) << name;
        // Only `disabled` binds nothing, and it requires no modifier either.
        EXPECT_EQ(choice.keyCode().has_value(), std::string(name) != "disabled") << name;
        EXPECT_EQ(choice.binding().has_value(), choice.keyCode().has_value()) << name;
        if (const auto binding = choice.binding()) {
            EXPECT_EQ(binding->code, *choice.keyCode());
            EXPECT_EQ(binding->flagsRaw, choice.requiredFlagsRaw());
            // Masking out the modifier bits must leave 0: a choice may require nothing that
            // modifierMask does not cover.
            EXPECT_EQ(binding->flagsRaw & ~keyflag::modifierMask, 0u) << name;
        } else {
            EXPECT_EQ(choice.requiredFlagsRaw(), 0u);
        }
    }
}

TEST(KeyBindings, EveryCaseRoundTripsByItsNameAndBindsConsistently) {
    expectRoundTripOfEveryCase<AcceptAllKey>();
    expectRoundTripOfEveryCase<CommitKey>();
    expectRoundTripOfEveryCase<TargetCycleKey>();
}

// The three lists are joined into one string, so a moved, added or renamed case fails with the
// whole order in view. A new case must be added to the expected text at its place.
TEST(KeyBindings, CasesAreListedInTheirStoredOrder) {
    std::string names;
    for (AcceptAllKey key : AcceptAllKey::allCases) names += std::string(toString(key)) + " ";
    for (CommitKey key : CommitKey::allCases) names += std::string(toString(key)) + " ";
    for (TargetCycleKey key : TargetCycleKey::allCases) names += std::string(toString(key)) + " ";
    EXPECT_EQ(names,
              "disabled rightArrow cmdRight returnKey shiftTab "
              "disabled cmdReturn cmdShiftReturn optionReturn "
              "disabled cmdShiftRight ctrlRight optionRight ");
}

// Modifier bits combine by OR: 0x100000 for Super and 0x20000 for Maj make the 0x120000 of
// cmdShiftReturn. Several choices share code 124 or 36, so only the flags tell them apart.
TEST(KeyBindings, KeyCodesModifiersAndLabelsOfTheChoices) {
    struct Row {
        std::optional<Binding> binding;
        std::string label;
        std::optional<Binding> expected;
        std::string_view expectedLabel;
    };
    const Row rows[] = {
        {AcceptAllKey(AcceptAllKey::rightArrow).binding(), AcceptAllKey(AcceptAllKey::rightArrow).label(),
         Binding{124, 0}, "\u2192"},
        {AcceptAllKey(AcceptAllKey::cmdRight).binding(), AcceptAllKey(AcceptAllKey::cmdRight).label(),
         Binding{124, 0x100000}, "Super+\u2192"},
        {AcceptAllKey(AcceptAllKey::returnKey).binding(), AcceptAllKey(AcceptAllKey::returnKey).label(), Binding{36, 0},
         "Entr\u00e9e"},
        {AcceptAllKey(AcceptAllKey::shiftTab).binding(), AcceptAllKey(AcceptAllKey::shiftTab).label(),
         Binding{48, 0x20000}, "Maj+Tab"},
        {CommitKey(CommitKey::disabled).binding(), CommitKey(CommitKey::disabled).label(), std::nullopt,
         "D\u00e9sactiv\u00e9"},
        {CommitKey(CommitKey::cmdReturn).binding(), CommitKey(CommitKey::cmdReturn).label(), Binding{36, 0x100000},
         "Super+Entr\u00e9e"},
        {CommitKey(CommitKey::cmdShiftReturn).binding(), CommitKey(CommitKey::cmdShiftReturn).label(),
         Binding{36, 0x120000}, "Super+Maj+Entr\u00e9e"},
        {CommitKey(CommitKey::optionReturn).binding(), CommitKey(CommitKey::optionReturn).label(), Binding{36, 0x80000},
         "Alt+Entr\u00e9e"},
        {TargetCycleKey(TargetCycleKey::cmdShiftRight).binding(), TargetCycleKey(TargetCycleKey::cmdShiftRight).label(),
         Binding{124, 0x120000}, "Super+Maj+\u2192"},
        {TargetCycleKey(TargetCycleKey::ctrlRight).binding(), TargetCycleKey(TargetCycleKey::ctrlRight).label(),
         Binding{124, 0x40000}, "Ctrl+\u2192"},
        {TargetCycleKey(TargetCycleKey::optionRight).binding(), TargetCycleKey(TargetCycleKey::optionRight).label(),
         Binding{124, 0x80000}, "Alt+\u2192"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.binding, row.expected) << row.expectedLabel;
        EXPECT_EQ(row.label, row.expectedLabel);
    }
}

// Modifiers are written as Ctrl, Alt, Super, then the key. A code without a name of its own is
// shown as "touche" and its number.
TEST(KeyBindings, KeysAreNamedAsALinuxKeyboardHasThem) {
    EXPECT_EQ(keyName(toggleEnabledHotkey), "Ctrl+Alt+Super+S");
    EXPECT_EQ(keyName(enrichmentOffHotkey), "Ctrl+Alt+Super+E");
    EXPECT_EQ(keyName(",", keyflag::command), "Super+,");
    // Caps Lock and the keypad flag are not held modifiers: they do not show.
    EXPECT_EQ(keyName(Binding{keycode::escape, keyflag::capsLock | keyflag::numericPad}), "\u00c9chap");
    EXPECT_EQ(keyName(Binding{99, keyflag::shift}), "Maj+touche 99");
}

// Names are matched exactly, without folding case or trimming spaces. Each type knows only its own
// names: rightArrow is no CommitKey, while disabled exists in all three types.
TEST(KeyBindings, OnlyExactCaseNamesAreRecognised) {
    for (std::string_view name : {"RightArrow", "rightarrow", " rightArrow", "rightArrow ", "", "Disabled", "tab"})
        EXPECT_FALSE(fromString<AcceptAllKey>(name).has_value()) << name;
    EXPECT_FALSE(fromString<CommitKey>("rightArrow").has_value());
    EXPECT_FALSE(fromString<TargetCycleKey>("cmdReturn").has_value());
    EXPECT_EQ(fromString<CommitKey>("disabled"), CommitKey::disabled);
}

}  // namespace
}  // namespace murmurelle
