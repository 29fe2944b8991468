#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// The suggestion prompt's own words around what the user, the settings and the screen give: the
// style and context sections, as the instruction model's system message and as the preamble a base
// model reads ahead of the text, and the French lines that describe the focused field.
struct SuggestionPromptPieces {
    SuggestionPromptPieces() = delete;

    struct Sections {
        std::string systemMessage{};
        std::string basePreamble{};
        // The custom instructions and the screen context, trimmed, as the prompt's slots take them.
        std::string instructions{};
        std::string context{};
        bool operator==(const Sections&) const = default;
    };
    // A section is there as soon as its text is, even when that text is blank.
    static Sections sections(std::string_view baseSystem, std::string_view customInstructions,
                             std::string_view contextPrefix);

    // What the accessibility snapshot says of the focused field.
    struct Field {
        std::optional<std::string> role{};
        std::optional<std::string> subrole{};
        std::optional<std::string> placeholder{};
        std::optional<std::string> help{};
        std::optional<std::string> textAfterCaret{};
    };
    struct FieldLines {
        // The field's kind, placeholder and help, one line each; blank ones are left out.
        std::string fieldContext{};
        // The text after the caret, which the model must not write again.
        std::string afterCursor{};
        bool operator==(const FieldLines&) const = default;
    };
    static FieldLines fieldLines(const Field& field);
};

}  // namespace murmurelle
