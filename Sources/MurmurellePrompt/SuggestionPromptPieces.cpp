/*
 * Words the prompt parts that come from the settings and the focused field. sections makes two
 * forms of the same instructions and context, one with headings and one without, and fieldLines
 * makes the French lines. Parts with nothing to say stay empty, which PromptBuilder::build skips
 * when given them as slots.
 */
#include "MurmurellePrompt/SuggestionPromptPieces.h"

#include "MurmurelleBase/Text.h"
#include "MurmurellePrompt/PromptBuilder.h"

#include <vector>

namespace murmurelle {

namespace {

std::string trimmedCopy(std::string_view text) {
    return std::string(text::trimmed(text));
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

}  // namespace

SuggestionPromptPieces::Sections SuggestionPromptPieces::sections(std::string_view baseSystem,
                                                                  std::string_view customInstructions,
                                                                  std::string_view contextPrefix) {
    Sections out{.instructions = trimmedCopy(customInstructions), .context = trimmedCopy(contextPrefix)};
    std::vector<std::string> systemPieces{std::string(baseSystem)};
    std::vector<std::string> preamblePieces;
    // Tests the text as given, not the trimmed copy, so a text of one space still adds its heading
    // with nothing under it.
    if (!customInstructions.empty()) {
        systemPieces.push_back("Style and persona:\n" + out.instructions);
        preamblePieces.push_back(out.instructions);
    }
    if (!contextPrefix.empty()) {
        systemPieces.push_back("Context:\n" + out.context);
        preamblePieces.push_back(out.context);
    }
    out.systemMessage = join(systemPieces, "\n\n");
    // With instructions " x " and no context this is "x" and a blank line, so the user's text can
    // follow directly; with neither section it is empty, and no blank line leads the text.
    out.basePreamble = preamblePieces.empty() ? std::string() : join(preamblePieces, "\n\n") + "\n\n";
    return out;
}

SuggestionPromptPieces::FieldLines SuggestionPromptPieces::fieldLines(const Field& field) {
    std::vector<std::string> lines;
    if (auto label = PromptBuilder::roleLabelFR(field.role, field.subrole)) lines.push_back("Champ : " + *label + ".");
    // A missing placeholder and a blank one both end up empty here, so one test covers both.
    const std::string placeholder = trimmedCopy(field.placeholder.value_or(""));
    if (!placeholder.empty()) lines.push_back("Placeholder : « " + placeholder + " ».");
    const std::string help = trimmedCopy(field.help.value_or(""));
    if (!help.empty()) lines.push_back("Aide : « " + help + " ».");
    FieldLines out{.fieldContext = join(lines, "\n")};
    const std::string after = trimmedCopy(field.textAfterCaret.value_or(""));
    if (!after.empty()) out.afterCursor = "Suite du texte (à ne pas répéter) : « " + after + " ».";
    return out;
}

}  // namespace murmurelle
