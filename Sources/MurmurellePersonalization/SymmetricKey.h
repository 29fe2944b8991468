#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace murmurelle {

// A 256-bit key. Its bytes are wiped whenever a copy goes away, so the key lives in memory only as
// long as something holds it.
class SymmetricKey {
public:
    static constexpr std::size_t size = 32;

    // Nothing when `bytes` is not exactly 32 bytes long.
    static std::optional<SymmetricKey> fromBytes(std::span<const unsigned char> bytes);
    // Fresh random bytes from the system's cryptographic generator; nothing if it fails.
    static std::optional<SymmetricKey> random();

    SymmetricKey(const SymmetricKey& other) = default;
    SymmetricKey& operator=(const SymmetricKey& other) = default;
    ~SymmetricKey();

    std::span<const unsigned char, size> bytes() const { return bytes_; }
    bool operator==(const SymmetricKey& other) const = default;

private:
    SymmetricKey() = default;
    std::array<unsigned char, size> bytes_{};
};

}  // namespace murmurelle
