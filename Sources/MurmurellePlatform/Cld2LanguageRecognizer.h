#pragma once

#include "MurmurellePlatform/LanguageRecognizer.h"

namespace murmurelle {

// The language recogniser on CLD2's built-in tables, asked for a best-effort answer so that short
// replies still get one.
class Cld2LanguageRecognizer final : public LanguageRecognizer {
public:
    std::optional<LanguageGuess> dominantLanguage(std::string_view text) const override;

    // How CLD2's answer becomes a probability; exposed so that tests can pin the formula.
    // `percents` are the byte shares of its three best languages (0 to 100, unknown ones as 0),
    // `normalizedScore` is the top language's score against that of normal text in it.
    static double confidence(const int (&percents)[3], double normalizedScore, bool reliable);
};

}  // namespace murmurelle
