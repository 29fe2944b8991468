#include "MurmurellePlatform/Cld2LanguageRecognizer.h"

#include "MurmurelleBase/Text.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <algorithm>
#include <climits>
#include <cstdio>  // CLD2's header uses FILE without including it

namespace CLD2 {
// Declared in CLD2's internal lang_script.h, which the Debian package ships but does not make public.
const char* LanguageCode(Language lang);
}  // namespace CLD2

namespace murmurelle {

namespace {

// Below this score CLD2 is matching letter soup ("ok ok ok", keyboard rows) rather than prose; real
// sentences of eight characters or more score 600 and up.
constexpr double kProseScore = 500.0;
// An answer CLD2 itself calls unreliable can still be right, but it must not pass a 0.5 bar alone.
constexpr double kUnreliableFactor = 0.45;

}  // namespace

double Cld2LanguageRecognizer::confidence(const int (&percents)[3], double normalizedScore, bool reliable) {
    // CLD2's percent counts bytes, padding included, so even a clean one-language text reads 80-97;
    // the top language's share of the classified bytes is the part that behaves like a probability.
    const int classified = std::max(0, percents[0]) + std::max(0, percents[1]) + std::max(0, percents[2]);
    if (classified == 0 || percents[0] <= 0) return 0.0;
    double probability = static_cast<double>(percents[0]) / classified;
    probability *= std::clamp(normalizedScore / kProseScore, 0.0, 1.0);
    if (!reliable) probability *= kUnreliableFactor;
    return probability;
}

std::optional<LanguageGuess> Cld2LanguageRecognizer::dominantLanguage(std::string_view text) const {
    // CLD2 stops at the first malformed byte; a repaired copy keeps the rest of the text in play.
    const std::string clean = text::validUtf8(text);
    if (clean.empty()) return std::nullopt;
    const int length = static_cast<int>(std::min<std::size_t>(clean.size(), INT_MAX));

    CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    double scores[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    const CLD2::Language top = CLD2::ExtDetectLanguageSummary(clean.data(), length, /*is_plain_text=*/true, &hints,
                                                              CLD2::kCLDFlagBestEffort, languages, percents, scores,
                                                              /*resultchunkvector=*/nullptr, &textBytes, &reliable);
    if (top == CLD2::UNKNOWN_LANGUAGE || top == CLD2::TG_UNKNOWN_LANGUAGE) return std::nullopt;

    const char* code = CLD2::LanguageCode(top);
    if (code == nullptr || *code == '\0') return std::nullopt;
    LanguageGuess guess{code, std::nullopt};
    // The summary lists the top language first; it is a hypothesis only when it holds some bytes.
    if (languages[0] == top && percents[0] > 0) guess.probability = confidence(percents, scores[0], reliable);
    return guess;
}

}  // namespace murmurelle
