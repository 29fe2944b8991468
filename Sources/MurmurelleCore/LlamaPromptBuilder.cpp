#include "MurmurelleCore/LlamaPromptBuilder.h"

#include "MurmurelleCore/LanguageCheck.h"

#include "MurmurellePlatform/LocaleNames.h"

#include "MurmurelleBase/Text.h"

#include <array>
#include <utility>

namespace murmurelle {

namespace {

constexpr std::string_view kBlankLine = "\n\n";

// The languages we name ourselves, by the recogniser's code; the rest take the locale's English name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kLanguageNames = {{
    {"fr", "French"},
    {"en", "English"},
    {"es", "Spanish"},
    {"de", "German"},
    {"it", "Italian"},
    {"pt", "Portuguese"},
    {"nl", "Dutch"},
    {"pl", "Polish"},
    {"ru", "Russian"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
    {"zh", "Chinese"},
    {"zh-hans", "Chinese"},
    {"zh-hant", "Chinese"},
    {"ar", "Arabic"},
    {"tr", "Turkish"},
}};

std::string_view withoutTrailingSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

const std::string_view LlamaPromptBuilder::autocompleteSystemPrompt =
    "You are an inline autocomplete inside the user's text field. Continue the user's text exactly where it "
    "stops, in the SAME language and style as the user. Output ONLY the continuation \u2014 never repeat the "
    "user's text, never add greetings, explanations, or quotes. Keep it short: a few words, one short sentence "
    "at most. If the text ends mid-word, complete that word first. If it ends after a space, predict the next "
    "words. Output plain text only: NEVER use Markdown, HTML, XML, bold, italics, code fences, or any "
    "formatting tags like <b>, **, _, ``. Just the raw characters the user would have typed themselves.";

std::string LlamaPromptBuilder::buildSystemPrompt(std::optional<std::string_view> detectedLanguage) {
    if (!detectedLanguage) return std::string(autocompleteSystemPrompt);
    const std::string_view language = *detectedLanguage;
    std::string out = "The user is currently writing in ";
    out += language;
    out += ". You MUST output the continuation in ";
    out += language;
    out += " only \u2014 never switch languages, never translate, never output English when the user is writing in ";
    out += language;
    out += ".\n\n";
    out += autocompleteSystemPrompt;
    return out;
}

std::optional<std::string> LlamaPromptBuilder::detectLanguage(std::string_view text,
                                                              const LanguageRecognizer& recognizer) {
    const auto code = LanguageCheck::dominantLanguage(text, recognizer);
    if (!code) return std::nullopt;
    const std::string key = text::lowercased(*code);
    for (const auto& [known, name] : kLanguageNames)
        if (key == known) return std::string(name);
    return LocaleNames::englishLanguageName(*code);
}

PromptText LlamaPromptBuilder::buildLlamaPrompt(std::string_view /*system*/, std::string_view customInstr,
                                                std::string_view ctxPrefix, std::string_view fieldContext,
                                                std::string_view /*afterCursor*/, std::string_view before,
                                                std::string_view examples) {
    // A base model continues the text it is given: the system text and what follows the caret would
    // only be continued as more text, so neither enters.
    PromptText prompt;
    if (const auto instructions = text::trimmed(customInstr); !instructions.empty())
        prompt.system("Contexte : ").outside(instructions).system(kBlankLine);
    if (const auto shown = text::trimmed(examples); !shown.empty()) prompt.outside(shown).system(kBlankLine);
    if (!ctxPrefix.empty()) prompt.outside(ctxPrefix).system(kBlankLine);
    if (!fieldContext.empty()) prompt.outside(fieldContext).system(kBlankLine);
    prompt.outside(withoutTrailingSpacesAndTabs(before));
    return prompt;
}

}  // namespace murmurelle
