#pragma once

#include "MurmurellePersonalization/SymmetricKey.h"
#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace murmurelle {

// The history file of earlier versions: one AES-256-GCM sealed box in the combined form (12-byte
// nonce, ciphertext, 16-byte tag) holding the JSON array of the entries.
struct LegacyHistoryFile {
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;

    // The plaintext, or nothing when the box is too short, the key is wrong or the data was altered.
    static std::optional<std::string> open(std::span<const unsigned char> sealed, const SymmetricKey& key);
    // The entries in file order, or nothing when the box does not open or one record does not decode.
    static std::optional<std::vector<TypingHistoryEntry>> decode(std::span<const unsigned char> sealed,
                                                                 const SymmetricKey& key);
};

}  // namespace murmurelle
