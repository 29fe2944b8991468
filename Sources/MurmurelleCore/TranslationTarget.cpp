#include "MurmurelleCore/TranslationTarget.h"

#include "MurmurelleCore/CaseNameJson.h"
#include "MurmurelleCore/LanguageCheck.h"

#include "MurmurelleBase/Text.h"

namespace murmurelle {

std::string_view toString(TranslationTarget target) {
    switch (static_cast<TranslationTarget::Value>(target)) {
        case TranslationTarget::en: return "en";
        case TranslationTarget::de: return "de";
        case TranslationTarget::es: return "es";
        case TranslationTarget::it: return "it";
        case TranslationTarget::ja: return "ja";
    }
    return "en";
}

template <>
std::optional<TranslationTarget> fromString<TranslationTarget>(std::string_view name) {
    for (auto target : TranslationTarget::allCases)
        if (toString(target) == name) return target;
    return std::nullopt;
}

std::string_view TranslationTarget::code() const {
    switch (value_) {
        case en: return "EN";
        case de: return "DE";
        case es: return "ES";
        case it: return "IT";
        case ja: return "JA";
    }
    return "EN";
}

std::string_view TranslationTarget::towardName() const {
    switch (value_) {
        case en: return "l'anglais";
        case de: return "l'allemand";
        case es: return "l'espagnol";
        case it: return "l'italien";
        case ja: return "le japonais";
    }
    return "l'anglais";
}

std::optional<TranslationTarget> TranslationTarget::from(std::string_view languageCode) {
    const std::string lowered = text::lowercased(languageCode);
    const std::string_view language = std::string_view(lowered).substr(0, lowered.find('-'));
    return fromString<TranslationTarget>(language);
}

std::optional<TranslationTarget> TranslationTarget::detected(std::string_view text,
                                                             const LanguageRecognizer& recognizer) {
    const auto language = LanguageCheck::dominantLanguage(text, recognizer);
    if (!language) return std::nullopt;
    const auto target = from(*language);
    if (!target || !target->isV1()) return std::nullopt;
    return target;
}

bool TranslationTarget::correspondentSpeaksFrench(std::string_view text, const LanguageRecognizer& recognizer) {
    return LanguageCheck::dominantLanguage(text, recognizer) == "fr";
}

}  // namespace murmurelle

void nlohmann::adl_serializer<murmurelle::TranslationTarget>::to_json(json& out, murmurelle::TranslationTarget target) {
    out = std::string(murmurelle::toString(target));
}

murmurelle::TranslationTarget nlohmann::adl_serializer<murmurelle::TranslationTarget>::from_json(const json& in) {
    return murmurelle::decodeCaseName<murmurelle::TranslationTarget>(in, "TranslationTarget");
}
