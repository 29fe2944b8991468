/*
 * Builds French instructions for translating or rewriting a message, wraps them and the message in
 * the chosen model's chat turns, and cuts the model's output back to usable text. translation and
 * reformulation each build their instruction first, then hand it to chat, which adds the turn
 * markers. The message and the examples go in through outside and everything else through system,
 * so the two kinds stay apart in the finished PromptText. cleanCompletion is the step after
 * generation and shares only the marker spellings with the rest.
 */
#include "MurmurellePrompt/InstructChatPrompt.h"

#include "MurmurelleBase/Text.h"

#include <array>

namespace murmurelle {

namespace {

// Completes a sentence that both instructions begin with "Conserve exactement", hence the
// lower-case start and the closing full stop.
constexpr std::string_view kTermsToKeep =
    "montants, pourcentages, dates, nombres et termes techniques (wallet, Binance, staking, NFT, gas, CSV, PDF, "
    "Stripe\u2026).";

// The first closes a gemma1b turn and the second a qwen1_5b turn in chat, so cleanCompletion need
// not be told which model wrote the output.
constexpr std::array<std::string_view, 3> kEndMarkers = {"<end_of_turn>", "<|im_end|>", "<|endoftext|>"};

void appendExamples(PromptText& instruction, const std::vector<std::string>& examples) {
    // Without examples the heading is left out too, so the instruction does not announce an empty
    // list.
    if (examples.empty()) return;
    instruction.system("\n\nExemples de mon style :\n");
    for (std::size_t i = 0; i < examples.size(); ++i) {
        if (i > 0) instruction.system("\n");
        instruction.outside(examples[i]);
    }
}

// Both prompts end on the open answer turn, so the model's continuation is the rewrite.
PromptText chat(const PromptText& instruction, std::string_view text, InstructModel model) {
    PromptText prompt;
    switch (static_cast<InstructModel::Value>(model)) {
        case InstructModel::qwen1_5b:
            prompt.system("<|im_start|>system\n").append(instruction).system("<|im_end|>\n<|im_start|>user\n");
            prompt.outside(text).system("<|im_end|>\n<|im_start|>assistant\n");
            return prompt;
        case InstructModel::gemma1b:
            // No system turn in this format: instruction and reply share the user turn.
            prompt.system("<start_of_turn>user\n").append(instruction).system("\n\nMessage : ");
            prompt.outside(text).system("<end_of_turn>\n<start_of_turn>model\n");
            return prompt;
    }
    // Reached only for a value that matches neither case; the caller then gets an empty prompt.
    return prompt;
}

}  // namespace

PromptText InstructChatPrompt::translationInstruction(TranslationTarget target,
                                                      const std::vector<std::string>& examples) {
    PromptText instruction;
    instruction.system("Tu es un traducteur professionnel. Traduis FIDÈLEMENT le message ci-dessous du français vers ");
    // The name lands straight after "vers ", so it has to read on from that preposition in French.
    instruction.system(target.towardName());
    instruction.system(
        " \u2014 ne le reformule pas, n'y réponds pas, ne l'adapte pas (« comment allez-vous » \u2192 « how are you », "
        "jamais « how can I help you »).\n");
    instruction.system("Conserve exactement le sens, le registre, les noms propres, ")
        .system(kTermsToKeep)
        .system("\n");
    // cleanCompletion strips end markers and surrounding blanks but not comments or quotation
    // marks, so keeping those out rests on this sentence.
    instruction.system("Réponds UNIQUEMENT par la traduction, sans commentaire ni guillemets.");
    // Examples come last, so in the gemma1b format they stand directly before the "Message : "
    // label that separates them from the text to translate.
    appendExamples(instruction, examples);
    return instruction;
}

PromptText InstructChatPrompt::reformulationInstruction(Tone tone, const std::vector<std::string>& examples) {
    PromptText instruction;
    instruction.system(
        "Tu es un correcteur-rédacteur professionnel. Réécris EN FRANÇAIS le message ci-dessous : corrige "
        "l'orthographe, la grammaire et la formulation, sans en changer le sens ni y répondre.\n");
    // The tone changes this one line; the rest of the instruction is the same for every register.
    instruction.system(tone.registerInstruction()).system("\n");
    instruction.system("Conserve exactement les noms propres, ").system(kTermsToKeep).system("\n");
    instruction.system("Réponds UNIQUEMENT par la réécriture, sans commentaire ni guillemets.");
    appendExamples(instruction, examples);
    return instruction;
}

PromptText InstructChatPrompt::translation(std::string_view text, TranslationTarget target,
                                           const std::vector<std::string>& examples, InstructModel model) {
    return chat(translationInstruction(target, examples), text, model);
}

PromptText InstructChatPrompt::reformulation(std::string_view text, Tone tone, const std::vector<std::string>& examples,
                                             InstructModel model) {
    return chat(reformulationInstruction(tone, examples), text, model);
}

std::string InstructChatPrompt::cleanCompletion(std::string_view raw) {
    // Starting at the full length keeps an output without any marker whole, as when generation is
    // still under way.
    std::size_t cut = raw.size();
    for (const auto marker : kEndMarkers) {
        const auto at = raw.find(marker);
        // The earliest marker wins, whatever the array order: in "Bonjour<|im_end|>x<end_of_turn>"
        // the first pass sets the cut to 18, the second lowers it to 7, and "Bonjour" remains.
        if (at != std::string_view::npos && at < cut) cut = at;
    }
    return std::string(text::trimmed(raw.substr(0, cut)));
}

}  // namespace murmurelle
