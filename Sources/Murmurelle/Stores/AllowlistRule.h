#pragma once

#include "Murmurelle/Stores/Uuid.h"
#include "MurmurelleBase/Regex.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// What a per-application rule does to the fields it applies to. Stored by its case name.
class AllowlistMode {
public:
    enum Value : std::uint8_t { active, disabled, suggestionOnly, clipboardOnly };

    constexpr AllowlistMode(Value value) : value_(value) {}  // NOLINT: a mode is its case
    constexpr operator Value() const { return value_; }      // NOLINT: so that switch works

    static const std::array<AllowlistMode, 4> allCases;

    std::string_view label() const;

private:
    Value value_;
};

inline constexpr std::array<AllowlistMode, 4> AllowlistMode::allCases = {
    AllowlistMode::active, AllowlistMode::disabled, AllowlistMode::suggestionOnly, AllowlistMode::clipboardOnly};

std::string_view toString(AllowlistMode mode);
template <class E>
std::optional<E> fromString(std::string_view name);
template <>
std::optional<AllowlistMode> fromString<AllowlistMode>(std::string_view name);

// One rule: an application, optionally narrowed to the windows whose title matches a pattern.
struct AllowlistRule {
    Uuid id = Uuid::random();
    std::string bundleID;
    std::string titleRegex;  // as the user typed it; blank means every window
    AllowlistMode mode = AllowlistMode::active;

    bool operator==(const AllowlistRule&) const = default;

    // The pattern without surrounding spaces and tabs (line breaks stay): empty means every window.
    std::string_view trimmedPattern() const;
    // Case-insensitive and time-limited; nothing when the pattern is blank or does not compile.
    std::optional<Regex> compiledRegex() const;

    // Long enough for any sane title pattern, short enough that a runaway one cannot stall the 50 ms loop.
    static constexpr int matchTimeLimitMilliseconds = 20;
};

}  // namespace murmurelle

template <>
struct nlohmann::adl_serializer<murmurelle::AllowlistRule> {
    static void to_json(json& out, const murmurelle::AllowlistRule& rule);
    static murmurelle::AllowlistRule from_json(const json& in);
};
