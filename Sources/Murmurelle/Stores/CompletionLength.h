#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace murmurelle {

// How long a suggestion may be: the predictor's token and word limits. Stored by its case name.
class CompletionLength {
public:
    enum Value : std::uint8_t { short_, medium, long_ };  // stored as "short", "medium", "long"

    constexpr CompletionLength(Value value) : value_(value) {}  // NOLINT: a length is its case
    constexpr operator Value() const { return value_; }         // NOLINT: so that switch works

    static const std::array<CompletionLength, 3> allCases;

    std::string_view label() const;
    int maxTokens() const;
    int maxWords() const;

private:
    Value value_;
};

inline constexpr std::array<CompletionLength, 3> CompletionLength::allCases = {
    CompletionLength::short_, CompletionLength::medium, CompletionLength::long_};

std::string_view toString(CompletionLength length);
template <class E>
std::optional<E> fromString(std::string_view name);
template <>
std::optional<CompletionLength> fromString<CompletionLength>(std::string_view name);

}  // namespace murmurelle
