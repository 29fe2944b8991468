#pragma once

#include "MurmurellePrompt/PromptSlot.h"
#include "MurmurellePromptText/PromptText.h"

#include <map>
#include <set>
#include <string>

namespace murmurelle {

// A prompt assembled from slots within a budget, with what each slot kept and cost.
struct BuiltPrompt {
    std::string text;
    // The same text as pieces: the system slot is system text, every other slot outside text.
    PromptText prompt;
    std::map<PromptSlot, std::string> slotTexts;
    std::map<PromptSlot, int> slotTokenCounts;
    // Slots cut by their own cap, or cut or dropped to fit the whole budget.
    std::set<PromptSlot> truncatedSlots;
    int totalTokens = 0;

    bool didEvict() const { return !truncatedSlots.empty(); }

    bool operator==(const BuiltPrompt&) const = default;
};

}  // namespace murmurelle
