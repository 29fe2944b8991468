#pragma once

#include "MurmurelleCore/InstructModel.h"
#include "MurmurelleCore/Tone.h"
#include "MurmurelleCore/TranslationTarget.h"
#include "MurmurellePromptText/PromptText.h"

#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// The chat prompts of the instruction model (a faithful translation from French, or a French rewrite
// in a register) in the chat format of each `InstructModel`, and the clean-up of its output. The chat
// markers and instructions are system pieces; the reply and the examples are outside pieces, so a
// reply that spells a chat marker cannot close its turn.
struct InstructChatPrompt {
    InstructChatPrompt() = delete;

    static PromptText translation(std::string_view text, TranslationTarget target,
                                  const std::vector<std::string>& examples, InstructModel model);
    static PromptText reformulation(std::string_view text, Tone tone, const std::vector<std::string>& examples,
                                    InstructModel model);

    // The usable text of a (possibly partial) output: everything before the first end marker, trimmed.
    static std::string cleanCompletion(std::string_view raw);

    // The instructions alone, with the examples block when examples are given.
    static PromptText translationInstruction(TranslationTarget target, const std::vector<std::string>& examples);
    static PromptText reformulationInstruction(Tone tone, const std::vector<std::string>& examples);
};

}  // namespace murmurelle
