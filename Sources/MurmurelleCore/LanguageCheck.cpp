/*
 * Asks the recogniser about the trimmed end of a text and passes its answer on only when enough
 * text remains and a given probability is high enough.
 */
#include "MurmurelleCore/LanguageCheck.h"

#include "MurmurellePlatform/LanguageRecognizer.h"

#include "MurmurelleBase/Text.h"

namespace murmurelle {

std::optional<std::string> LanguageCheck::dominantLanguage(std::string_view text, const LanguageRecognizer& recognizer,
                                                           std::size_t minCharacters) {
    const std::string_view tail = text::trimmed(text::graphemeSuffix(text, tailCharacters));
    // Counted after trimming: "  Bonjour  " has 7 characters and misses the default 8.
    if (text::graphemeCount(tail) < minCharacters) return std::nullopt;
    const auto guess = recognizer.dominantLanguage(tail);
    if (!guess || guess->code.empty()) return std::nullopt;
    if (guess->probability && *guess->probability < minimumProbability) return std::nullopt;
    return guess->code;
}

}  // namespace murmurelle
