/*
 * Hashes the bytes in one OpenSSL call and writes each digest byte as two hex digits.
 */
#include "MurmurelleBase/Digest.h"

#include <openssl/evp.h>

#include <array>

namespace murmurelle {

std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // The high half goes first: 0xa7 gives 'a' from the shift, then '7' from the mask.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

}  // namespace murmurelle
