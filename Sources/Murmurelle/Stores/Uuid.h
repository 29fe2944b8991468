#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// The identity of a stored rule. Written in the canonical 36-character form in upper case, read in
// either case.
class Uuid {
public:
    static Uuid random();
    static std::optional<Uuid> fromString(std::string_view text);

    std::string toString() const;

    bool operator==(const Uuid&) const = default;

private:
    Uuid() = default;
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace murmurelle
