#pragma once

#include "MurmurellePrompt/BuiltPrompt.h"
#include "MurmurellePrompt/PromptBudget.h"
#include "MurmurellePrompt/TokenCounting.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// Assembles a prompt from named slots within a token budget: each slot first within its own cap, then
// the slots of least value give way until the whole fits.
struct PromptBuilder {
    std::shared_ptr<const TokenCounting> counter;
    PromptBudget budget;

    // The order in which slots give way; the system text goes last.
    static constexpr std::array<PromptSlot, 7> evictionPriority = {PromptSlot::previousUserInputs,
                                                                   PromptSlot::customInstructions,
                                                                   PromptSlot::contextPrefix,
                                                                   PromptSlot::afterCursor,
                                                                   PromptSlot::fieldContext,
                                                                   PromptSlot::beforeCursor,
                                                                   PromptSlot::system};

    PromptBuilder(std::shared_ptr<const TokenCounting> counter, PromptBudget budget);

    BuiltPrompt build(std::string_view system, std::string_view customInstructions, std::string_view contextPrefix,
                      std::string_view fieldContext, std::string_view afterCursor, std::string_view previousUserInputs,
                      std::string_view beforeCursor) const;

    // The first `budget` words of the text joined by single spaces; the budget counts words.
    static std::string tailTruncateToWordBoundary(std::string_view text, int budget);

    // The French label of the kind of the focused field; the subrole wins over the role.
    static std::optional<std::string> roleLabelFR(std::optional<std::string_view> role,
                                                  std::optional<std::string_view> subrole);
};

}  // namespace murmurelle
