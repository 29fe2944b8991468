#pragma once

#include "MurmurelleCore/GenerationToken.h"
#include "MurmurellePersonalization/NgramSnapshot.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle {

// Everything one generation needs, gathered by the predictor once per prediction and copied, never
// shared. Fields are in the order the predictor fills them; a default-made request is the empty one
// (no snapshot, no language, zero strength) that the extension of a shown ghost starts from.
struct PredictRequest {
    std::string prefix;              // the text before the caret as the prediction received it
    std::string contextPrefix;       // the screen context gathered with it; empty when none
    std::string customInstructions;  // as handed to the prediction; empty when none
    // From the focused field's accessibility snapshot; all absent without one.
    std::optional<std::string> axSnapshotPlaceholder;
    std::optional<std::string> axSnapshotHelp;
    std::optional<std::string> axSnapshotRole;
    std::optional<std::string> axSnapshotSubrole;
    std::optional<std::string> axTextAfterCaret;
    // Above 0 the request carries personal examples and an n-gram snapshot; at 0 neither.
    double personalizationStrength = 0;
    std::int64_t maxTokens = 0;
    std::int64_t maxWords = 0;
    // English name of the language of the text before the caret ("French"); absent when none.
    std::optional<std::string> detectedLanguage;
    GenerationToken token;
    std::string userTail;  // the last 2048 characters of `prefix`: the user's own text
    std::string llmTail;   // the last 1024 characters after prefix correction: what the model continues
    bool isInstructModel = false;
    std::string systemMessage;
    // systemMessage, then "Style and persona:" with the instructions and "Context:" with the context,
    // each after a blank line and only when present.
    std::string baseSystem;
    std::string customInstr;       // customInstructions trimmed
    std::string ctxPrefix;         // contextPrefix trimmed
    std::string fieldContextSlot;  // the French description of the field; empty without a snapshot
    std::string afterCursorSlot;   // empty when nothing follows the caret
    std::string basePreamble;      // customInstr and ctxPrefix joined by a blank line, then a blank line
    std::string examplesBlock;     // similar past entries; empty when personalisation is off
    std::string basePromptText;    // basePreamble followed by llmTail
    // Carried while personalisation is on; no component applies it yet.
    std::optional<NgramSnapshot> ngramSnapshot;

    bool operator==(const PredictRequest&) const = default;
};

}  // namespace murmurelle
