/*
 * Sets the ready-made budgets that PromptBuilder can work with. The caps here add up to 550 tokens
 * against a global limit of 512, so slots that are all full overflow by 38 and the builder has to
 * evict.
 */
#include "MurmurellePrompt/PromptBudget.h"

namespace murmurelle {

const PromptBudget PromptBudget::phase1Default{512,
                                               {{PromptSlot::system, 80},
                                                {PromptSlot::customInstructions, 40},
                                                {PromptSlot::contextPrefix, 150},
                                                {PromptSlot::previousUserInputs, 80},
                                                {PromptSlot::beforeCursor, 200}}};

// These caps add up to 730, under the global 1024, so slots that each count within their cap fit
// together without any eviction.
const PromptBudget PromptBudget::phase2Default{1024,
                                               {{PromptSlot::system, 80},
                                                {PromptSlot::customInstructions, 40},
                                                {PromptSlot::contextPrefix, 150},
                                                {PromptSlot::fieldContext, 60},
                                                {PromptSlot::afterCursor, 120},
                                                {PromptSlot::previousUserInputs, 80},
                                                {PromptSlot::beforeCursor, 200}}};

}  // namespace murmurelle
