/*
 * Makes keys from given or random bytes, handing one out only once it is completely filled, and
 * wipes the bytes of each instance on destruction, including locals dropped on failure.
 */
#include "MurmurellePersonalization/SymmetricKey.h"

#include "MurmurellePlatform/SecretBytes.h"

#include <openssl/rand.h>

#include <algorithm>

namespace murmurelle {

SymmetricKey::~SymmetricKey() {
    wipeMemory(bytes_.data(), bytes_.size());
}

std::optional<SymmetricKey> SymmetricKey::fromBytes(std::span<const unsigned char> bytes) {
    if (bytes.size() != size) return std::nullopt;
    SymmetricKey key;
    std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
    return key;
}

std::optional<SymmetricKey> SymmetricKey::random() {
    SymmetricKey key;
    // RAND_bytes reports success only as 1.
    if (RAND_bytes(key.bytes_.data(), static_cast<int>(key.bytes_.size())) != 1) return std::nullopt;
    return key;
}

}  // namespace murmurelle
