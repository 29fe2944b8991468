/*
 * Wipes secret bytes through OpenSSL's cleanse, on request and before a move assignment replaces
 * them.
 */
#include "MurmurellePlatform/SecretBytes.h"

#include <openssl/crypto.h>

#include <utility>

namespace murmurelle {

void wipeMemory(void* data, std::size_t size) {
    if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // The assignment below may free the old buffer, so it is wiped first, while still owned.
        wipe();
        bytes_ = std::exchange(other.bytes_, {});
    }
    return *this;
}

void SecretBytes::wipe() {
    wipeMemory(bytes_.data(), bytes_.size());
    bytes_.clear();
}

}  // namespace murmurelle
