/*
 * Defines the slots that budgets and the builder use as keys, with the list and the conversions
 * that tie them to their names.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace murmurelle {

// A named part of a budgeted prompt. Known by its case name ("beforeCursor").
enum class PromptSlot {
    // This order sorts the maps keyed by slot; assembly and eviction keep their own.
    system,
    customInstructions,
    contextPrefix,
    previousUserInputs,
    beforeCursor,
    afterCursor,
    fieldContext,
    clipboardContext,
    screenContext,
};

// fromString finds only what is listed here.
inline constexpr std::array<PromptSlot, 9> allPromptSlots = {
    PromptSlot::system,       PromptSlot::customInstructions, PromptSlot::contextPrefix, PromptSlot::previousUserInputs,
    PromptSlot::beforeCursor, PromptSlot::afterCursor,        PromptSlot::fieldContext,  PromptSlot::clipboardContext,
    PromptSlot::screenContext};

std::string_view toString(PromptSlot slot);
template <class E>
std::optional<E> fromString(std::string_view name);
template <>
std::optional<PromptSlot> fromString<PromptSlot>(std::string_view name);

}  // namespace murmurelle
