#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace murmurelle {

class LanguageRecognizer;

// A language a reply can be translated into. Stored by its case name ("en").
class TranslationTarget {
public:
    enum Value : std::uint8_t { en, de, es, it, ja };

    constexpr TranslationTarget(Value value) : value_(value) {}  // NOLINT: a target is its case
    constexpr operator Value() const { return value_; }          // NOLINT: so that switch works

    static const std::array<TranslationTarget, 5> allCases;

    // "EN", shown on the translation card.
    std::string_view code() const;
    // The French "into" phrase of the translation prompt: "l'anglais".
    std::string_view towardName() const;
    // False for Japanese only: automatic detection never yields it and the cycle skips it.
    bool isV1() const { return value_ != ja; }

    // "en-GB" gives en; a code of a language that is no target ("fr", "zh") gives nothing.
    static std::optional<TranslationTarget> from(std::string_view languageCode);
    // The target the correspondent writes in, judged on the end of `text`; never Japanese.
    static std::optional<TranslationTarget> detected(std::string_view text, const LanguageRecognizer& recognizer);
    static bool correspondentSpeaksFrench(std::string_view text, const LanguageRecognizer& recognizer);

private:
    Value value_;
};

inline constexpr std::array<TranslationTarget, 5> TranslationTarget::allCases = {
    TranslationTarget::en, TranslationTarget::de, TranslationTarget::es, TranslationTarget::it, TranslationTarget::ja};

std::string_view toString(TranslationTarget target);
template <class E>
std::optional<E> fromString(std::string_view name);
template <>
std::optional<TranslationTarget> fromString<TranslationTarget>(std::string_view name);

}  // namespace murmurelle

template <>
struct std::hash<murmurelle::TranslationTarget> {
    std::size_t operator()(murmurelle::TranslationTarget target) const noexcept {
        return static_cast<std::size_t>(static_cast<murmurelle::TranslationTarget::Value>(target));
    }
};

// Stored as its case name; any other string is a JsonDecodingError.
template <>
struct nlohmann::adl_serializer<murmurelle::TranslationTarget> {
    static void to_json(json& out, murmurelle::TranslationTarget target);
    static murmurelle::TranslationTarget from_json(const json& in);
};
