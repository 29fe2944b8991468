#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace murmurelle {

// A secret's bytes that wipe themselves when they go, so a key never lingers in freed memory.
// Move-only: every copy would be one more place to wipe.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const unsigned char> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    std::span<const unsigned char> bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    void wipe();

private:
    std::vector<unsigned char> bytes_;
};

// Overwrites memory in a way the optimiser cannot drop.
void wipeMemory(void* data, std::size_t size);

}  // namespace murmurelle
