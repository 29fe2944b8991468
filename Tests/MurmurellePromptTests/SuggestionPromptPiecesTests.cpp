/*
 * Checks the text pieces built for a suggestion prompt: the system text with its optional style
 * and context sections, and the French lines that describe the field being typed in. Both tests
 * run a table of cases through a static function and compare the whole result struct at once, so a
 * change in one piece fails the case that names it.
 */
#include "MurmurellePrompt/SuggestionPromptPieces.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

TEST(SuggestionPromptPiecesTest, SectionsFollowTheSystemTextInAFixedOrder) {
    const struct {
        const char* instructions;
        const char* context;
        // Order of the members: the full system text, the two texts without headings, the trimmed
        // instructions, the trimmed context. " Tutoie. " is trimmed to "Tutoie.", and the headless
        // piece adds a blank line after it.
        SuggestionPromptPieces::Sections expected;
    } kCases[] = {
        {"", "", {"Base.", "", "", ""}},
        {" Tutoie. ", "", {"Base.\n\nStyle and persona:\nTutoie.", "Tutoie.\n\n", "Tutoie.", ""}},
        {"",
         "\nSujet : réunion\n",
         {"Base.\n\nContext:\nSujet : réunion", "Sujet : réunion\n\n", "", "Sujet : réunion"}},
        {"Tutoie.",
         "Sujet : réunion",
         {"Base.\n\nStyle and persona:\nTutoie.\n\nContext:\nSujet : réunion", "Tutoie.\n\nSujet : réunion\n\n",
          "Tutoie.", "Sujet : réunion"}},
        // A blank text still opens its section.
        {" ", "", {"Base.\n\nStyle and persona:\n", "\n\n", "", ""}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.instructions) + "|" + c.context);
        EXPECT_EQ(SuggestionPromptPieces::sections("Base.", c.instructions, c.context), c.expected);
    }
}

TEST(SuggestionPromptPiecesTest, FieldLinesDescribeTheFieldInFrenchAndLeaveBlanksOut) {
    using Field = SuggestionPromptPieces::Field;
    const struct {
        const char* name;
        Field field;
        // The first string joins the known lines with newlines and has no trailing one. The second
        // holds the text after the caret, kept apart from the rest.
        SuggestionPromptPieces::FieldLines expected;
    } kCases[] = {
        {"nothing known", Field{}, {"", ""}},
        {"every line",
         Field{.role = "AXTextArea",
               .placeholder = " Votre message ",
               .help = "Réponse au client",
               .textAfterCaret = "  Cordialement\n"},
         {"Champ : zone de texte.\nPlaceholder : « Votre message ».\nAide : « Réponse au client ».",
          "Suite du texte (à ne pas répéter) : « Cordialement »."}},
        {"subrole wins, blanks go",
         Field{.role = "AXTextField",
               .subrole = "AXSearchField",
               .placeholder = "  ",
               .help = "\n",
               .textAfterCaret = " "},
         {"Champ : recherche.", ""}},
        {"unknown role, help only", Field{.role = "AXButton", .help = "Aide"}, {"Aide : « Aide ».", ""}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SuggestionPromptPieces::fieldLines(c.field), c.expected);
    }
}

}  // namespace
}  // namespace murmurelle
