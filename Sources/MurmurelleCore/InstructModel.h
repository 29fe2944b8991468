#pragma once

#include "MurmurelleCore/DownloadableModel.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// The instruction-tuned model that translates and rewrites replies. Stored by its case name
// ("qwen1_5b") under the setting `translationModel`.
class InstructModel {
public:
    enum Value : std::uint8_t { gemma1b, qwen1_5b };

    constexpr InstructModel(Value value) : value_(value) {}  // NOLINT: a model is its case
    constexpr operator Value() const { return value_; }      // NOLINT: so that switch works

    static const std::array<InstructModel, 2> allCases;

    std::string_view displayName() const;
    // The name of the file in the models folder. It differs in case from the remote file of
    // qwen1_5b: a download is stored under this name, never under the address's last component.
    std::string_view ggufFilename() const;
    std::string downloadURL() const;
    int approxSizeMB() const;
    // The catalogue record, identified as "translate-" and the case name.
    DownloadableModel downloadable() const;

private:
    Value value_;
};

inline constexpr std::array<InstructModel, 2> InstructModel::allCases = {InstructModel::gemma1b,
                                                                         InstructModel::qwen1_5b};

std::string_view toString(InstructModel model);
template <class E>
std::optional<E> fromString(std::string_view name);
template <>
std::optional<InstructModel> fromString<InstructModel>(std::string_view name);

}  // namespace murmurelle

template <>
struct std::hash<murmurelle::InstructModel> {
    std::size_t operator()(murmurelle::InstructModel model) const noexcept {
        return static_cast<std::size_t>(static_cast<murmurelle::InstructModel::Value>(model));
    }
};

template <>
struct nlohmann::adl_serializer<murmurelle::InstructModel> {
    static void to_json(json& out, murmurelle::InstructModel model);
    static murmurelle::InstructModel from_json(const json& in);
};
