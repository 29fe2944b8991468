#pragma once

#include "MurmurelleBase/JsonDecodingError.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

template <class E>
std::optional<E> fromString(std::string_view name);

// Enumerations stored by their case name: a JSON string that names a case. Anything else fails, so
// that the store holding it reports its file as unreadable rather than guessing.
template <class E>
E decodeCaseName(const nlohmann::json& in, std::string_view typeName) {
    if (!in.is_string()) throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, "Expected a string.");
    const auto value = fromString<E>(in.get_ref<const std::string&>());
    if (!value)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted,
                                "Cannot initialize " + std::string(typeName) + " from invalid String value.");
    return *value;
}

}  // namespace murmurelle
