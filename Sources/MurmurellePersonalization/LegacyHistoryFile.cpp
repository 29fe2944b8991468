/*
 * Decrypts a sealed history box and converts its JSON into entries. decode calls open first and
 * reads the JSON only once the tag has been verified. A failure at either stage gives no result,
 * so a caller receives the complete list or nothing.
 */
#include "MurmurellePersonalization/LegacyHistoryFile.h"

#include "MurmurelleBase/JsonFile.h"

#include <openssl/evp.h>

#include <memory>

namespace murmurelle {

std::optional<std::string> LegacyHistoryFile::open(std::span<const unsigned char> sealed, const SymmetricKey& key) {
    // Also keeps the ciphertext length below from wrapping around. A box of exactly 28 bytes
    // passes, with an empty ciphertext.
    if (sealed.size() < nonceSize + tagSize) return std::nullopt;
    const auto nonce = sealed.first(nonceSize);
    const auto tag = sealed.last(tagSize);
    const auto ciphertext = sealed.subspan(nonceSize, sealed.size() - nonceSize - tagSize);

    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  &EVP_CIPHER_CTX_free);
    if (!context) return std::nullopt;
    std::string plaintext(ciphertext.size(), '\0');
    int written = 0, finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    // The order matters: the cipher is chosen first, then the nonce length, and only then are the
    // key and nonce set. The tag must be in place before the final call, which checks it.
    const bool opened =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), nonce.data()) == 1 &&
        EVP_DecryptUpdate(context.get(), out, &written, ciphertext.data(), static_cast<int>(ciphertext.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize),
                            const_cast<unsigned char*>(tag.data())) == 1 &&
        EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) == 1;
    // The buffer already holds decrypted bytes here, but they are unverified until the final call
    // succeeds.
    if (!opened) return std::nullopt;
    plaintext.resize(static_cast<std::size_t>(written + finalWritten));
    return plaintext;
}

std::optional<std::vector<TypingHistoryEntry>> LegacyHistoryFile::decode(std::span<const unsigned char> sealed,
                                                                         const SymmetricKey& key) {
    const auto plaintext = open(sealed, key);
    if (!plaintext) return std::nullopt;
    const auto array = parseJson(*plaintext);
    // An empty array is accepted and gives an empty list, which differs from no result.
    if (!array.is_array()) return std::nullopt;
    std::vector<TypingHistoryEntry> entries;
    entries.reserve(array.size());
    for (const auto& object : array) {
        auto entry = entryFromJson(object);
        if (!entry) return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace murmurelle
