#pragma once

#include "MurmurellePersonalization/SymmetricKey.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace murmurelle {

class SecretStore;

// The history's key, kept as one item of the secret store. Only the history store uses it, on its
// own queue; the key is never logged, shown or written anywhere else.
class KeychainKey {
public:
    static constexpr std::string_view service = "dev.tessaravin.Murmurelle.history";
    static constexpr std::string_view account = "TypingHistoryStore.aesgcm";

    struct KeychainError {
        enum class Case { osStatus, invalidKeyData };
        Case kind = Case::osStatus;
        std::int32_t status = 0;  // the store's code, with `osStatus`

        static KeychainError osStatus(std::int32_t status) { return {Case::osStatus, status}; }
        static KeychainError invalidKeyData() { return {Case::invalidKeyData, 0}; }
        bool operator==(const KeychainError&) const = default;
    };

    // A key, or the error that kept it from being read; neither when no item exists.
    struct Lookup {
        std::optional<SymmetricKey> key;
        std::optional<KeychainError> error;
    };

    explicit KeychainKey(SecretStore& store) : store_(store) {}

    Lookup load();
    // The stored key, else a new random one once it is stored. Always a key or an error. An item with
    // the wrong size is an error and stays as it is.
    Lookup loadOrCreate();
    // Replaces the item: the old one is removed first, then the new one is written.
    std::optional<KeychainError> store(const SymmetricKey& key);
    // True when the item is gone, removed now or absent before.
    bool deleteItem();

private:
    SecretStore& store_;
};

}  // namespace murmurelle
