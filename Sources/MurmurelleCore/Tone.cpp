#include "MurmurelleCore/Tone.h"

#include "MurmurelleCore/CaseNameJson.h"

namespace murmurelle {

std::string_view toString(Tone tone) {
    switch (static_cast<Tone::Value>(tone)) {
        case Tone::casual: return "casual";
        case Tone::neutral: return "neutral";
        case Tone::formal: return "formal";
    }
    return "neutral";
}

template <>
std::optional<Tone> fromString<Tone>(std::string_view name) {
    for (auto tone : Tone::allCases)
        if (toString(tone) == name) return tone;
    return std::nullopt;
}

std::string_view Tone::displayName() const {
    switch (value_) {
        case casual: return "D\u00e9contract\u00e9";
        case neutral: return "Neutre";
        case formal: return "Formel";
    }
    return "";
}

std::string_view Tone::registerInstruction() const {
    switch (value_) {
        case casual:
            return "Registre d\u00e9contract\u00e9 : tutoiement, ton direct et naturel, phrases courtes \u2014 mais "
                   "toujours correct et poli.";
        case neutral: return "Registre neutre : clair, standard et professionnel, ni familier ni guind\u00e9.";
        case formal:
            return "Registre formel : vouvoiement, formulation soign\u00e9e et courtoise, tournures compl\u00e8tes.";
    }
    return "";
}

}  // namespace murmurelle

void nlohmann::adl_serializer<murmurelle::Tone>::to_json(json& out, murmurelle::Tone tone) {
    out = std::string(murmurelle::toString(tone));
}

murmurelle::Tone nlohmann::adl_serializer<murmurelle::Tone>::from_json(const json& in) {
    return murmurelle::decodeCaseName<murmurelle::Tone>(in, "Tone");
}
