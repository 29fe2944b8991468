#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace murmurelle {

// The register of a French rewrite. Stored by its case name.
class Tone {
public:
    enum Value : std::uint8_t { casual, neutral, formal };

    constexpr Tone(Value value) : value_(value) {}       // NOLINT: a tone is its case
    constexpr operator Value() const { return value_; }  // NOLINT: so that switch works

    static const std::array<Tone, 3> allCases;

    std::string_view displayName() const;
    // The sentence of the rewrite prompt that sets the register.
    std::string_view registerInstruction() const;

private:
    Value value_;
};

inline constexpr std::array<Tone, 3> Tone::allCases = {Tone::casual, Tone::neutral, Tone::formal};

std::string_view toString(Tone tone);
template <class E>
std::optional<E> fromString(std::string_view name);
template <>
std::optional<Tone> fromString<Tone>(std::string_view name);

}  // namespace murmurelle

template <>
struct std::hash<murmurelle::Tone> {
    std::size_t operator()(murmurelle::Tone tone) const noexcept {
        return static_cast<std::size_t>(static_cast<murmurelle::Tone::Value>(tone));
    }
};

template <>
struct nlohmann::adl_serializer<murmurelle::Tone> {
    static void to_json(json& out, murmurelle::Tone tone);
    static murmurelle::Tone from_json(const json& in);
};
