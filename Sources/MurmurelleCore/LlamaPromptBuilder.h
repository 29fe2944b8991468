#pragma once

#include "MurmurellePromptText/PromptText.h"

#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

class LanguageRecognizer;

// The raw text the suggestion model continues, and the services around it: the instruction text of
// an autocompletion model with its language lock, and the language the user writes in.
struct LlamaPromptBuilder {
    LlamaPromptBuilder() = delete;

    static const std::string_view autocompleteSystemPrompt;
    // Inside a word the stream sets no floor on the first token's probability; the mid-word
    // escalation has its own.
    static constexpr float midWordMinFirstTokenProb = 0.0f;

    // The system text, after a lock on `detectedLanguage` (an English name) when one is given. An
    // empty name still gets the lock: only its absence drops it.
    static std::string buildSystemPrompt(std::optional<std::string_view> detectedLanguage);

    // The English name of the language of the end of `text` ("French"); nothing when fewer than 8
    // characters remain or the recogniser is unsure.
    static std::optional<std::string> detectLanguage(std::string_view text, const LanguageRecognizer& recognizer);

    // The custom instructions ("Contexte : …"), the examples, the context prefix and the field
    // context, each followed by a blank line when present, then the text before the caret without its
    // trailing spaces and tabs: the model continues it directly. `system` and `afterCursor` never
    // enter the prompt. Everything but the labels and separators is outside text.
    static PromptText buildLlamaPrompt(std::string_view system, std::string_view customInstr,
                                       std::string_view ctxPrefix, std::string_view fieldContext,
                                       std::string_view afterCursor, std::string_view before,
                                       std::string_view examples);
};

}  // namespace murmurelle
