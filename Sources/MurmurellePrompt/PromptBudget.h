#pragma once

#include "MurmurellePrompt/PromptSlot.h"

#include <map>

namespace murmurelle {

// Token caps for a whole prompt and for some of its slots; a slot without an entry has no cap of its own.
struct PromptBudget {
    int global = 0;
    std::map<PromptSlot, int> perSlot;

    static const PromptBudget phase1Default;
    static const PromptBudget phase2Default;  // adds the field context and the text after the caret

    bool operator==(const PromptBudget&) const = default;
};

}  // namespace murmurelle
