/*
 * Maps each model to its fixed strings and size through one switch per property, and assembles
 * them into a catalogue record. downloadURL gets its parts from remoteFile, while downloadable
 * combines the other accessors. toString and fromString convert between a model and its stored
 * case name, and the JSON serializer writes that same name. A new case needs an entry in each
 * switch and in allCases.
 */
#include "MurmurelleCore/InstructModel.h"

#include "MurmurelleCore/CaseNameJson.h"
#include "MurmurelleCore/ModelHosting.h"

namespace murmurelle {

namespace {

// Where each model's file lives on the hosting service.
struct RemoteFile {
    std::string_view owner;
    std::string_view repository;
    std::string_view file;
};

RemoteFile remoteFile(InstructModel model) {
    switch (static_cast<InstructModel::Value>(model)) {
        case InstructModel::gemma1b: return {"ggml-org", "gemma-3-1b-it-GGUF", "gemma-3-1b-it-Q4_K_M.gguf"};
        case InstructModel::qwen1_5b:
            return {"bartowski", "Qwen2.5-1.5B-Instruct-GGUF", "Qwen2.5-1.5B-Instruct-Q4_K_M.gguf"};
    }
    // Reached only by a value outside the enumerators, which then gets the gemma1b file.
    return {"ggml-org", "gemma-3-1b-it-GGUF", "gemma-3-1b-it-Q4_K_M.gguf"};
}

}  // namespace

std::string_view toString(InstructModel model) {
    switch (static_cast<InstructModel::Value>(model)) {
        case InstructModel::gemma1b: return "gemma1b";
        case InstructModel::qwen1_5b: return "qwen1_5b";
    }
    return "gemma1b";
}

template <>
std::optional<InstructModel> fromString<InstructModel>(std::string_view name) {
    // The match is exact, case included, and covers allCases alone: a model left out of that array
    // could be written but not read back.
    for (auto model : InstructModel::allCases)
        if (toString(model) == name) return model;
    return std::nullopt;
}

std::string_view InstructModel::displayName() const {
    switch (value_) {
        case gemma1b: return "Gemma 3 1B \u2014 l\u00e9ger, rapide";
        case qwen1_5b: return "Qwen2.5 1.5B \u2014 multilingue (DE/IT/JA)";
    }
    return "";
}

std::string_view InstructModel::ggufFilename() const {
    switch (value_) {
        case gemma1b: return "gemma-3-1b-it-Q4_K_M.gguf";
        case qwen1_5b: return "qwen2.5-1.5b-instruct-q4_k_m.gguf";
    }
    return "";
}

std::string InstructModel::downloadURL() const {
    const RemoteFile remote = remoteFile(*this);
    return ModelHosting::fileURL(remote.owner, remote.repository, remote.file);
}

int InstructModel::approxSizeMB() const {
    switch (value_) {
        case gemma1b: return 769;
        case qwen1_5b: return 940;
    }
    return 0;
}

DownloadableModel InstructModel::downloadable() const {
    // For qwen1_5b the id becomes "translate-qwen1_5b".
    return DownloadableModel{"translate-" + std::string(toString(*this)), std::string(displayName()),
                             std::string(ggufFilename()), downloadURL(), approxSizeMB()};
}

}  // namespace murmurelle

void nlohmann::adl_serializer<murmurelle::InstructModel>::to_json(json& out, murmurelle::InstructModel model) {
    out = std::string(murmurelle::toString(model));
}

// Returns the value instead of filling a reference, the form the library offers for types without
// a default constructor.
murmurelle::InstructModel nlohmann::adl_serializer<murmurelle::InstructModel>::from_json(const json& in) {
    return murmurelle::decodeCaseName<murmurelle::InstructModel>(in, "InstructModel");
}
