/*
 * Converts slots to their names and back. toString holds the only table of names, and fromString
 * searches allPromptSlots through it, so a new slot needs both a case and an array entry.
 */
#include "MurmurellePrompt/PromptSlot.h"

namespace murmurelle {

std::string_view toString(PromptSlot slot) {
    switch (slot) {
        case PromptSlot::system: return "system";
        case PromptSlot::customInstructions: return "customInstructions";
        case PromptSlot::contextPrefix: return "contextPrefix";
        case PromptSlot::previousUserInputs: return "previousUserInputs";
        case PromptSlot::beforeCursor: return "beforeCursor";
        case PromptSlot::afterCursor: return "afterCursor";
        case PromptSlot::fieldContext: return "fieldContext";
        case PromptSlot::clipboardContext: return "clipboardContext";
        case PromptSlot::screenContext: return "screenContext";
    }
    return "system";
}

template <>
std::optional<PromptSlot> fromString<PromptSlot>(std::string_view name) {
    // The match is exact, case included: "beforeCursor" is found, "BeforeCursor" gives nothing.
    for (auto slot : allPromptSlots)
        if (toString(slot) == name) return slot;
    return std::nullopt;
}

}  // namespace murmurelle
