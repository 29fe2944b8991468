/*
 * Turns the secret store's outcomes into a key, an error or neither, and creates the key on first
 * use. loadOrCreate relies on load to tell a missing item from an unreadable one, and returns a
 * new key only after store has written it.
 */
#include "MurmurellePersonalization/KeychainKey.h"

#include "MurmurelleLog/Log.h"
#include "MurmurellePlatform/SecretStore.h"

namespace murmurelle {

KeychainKey::Lookup KeychainKey::load() {
    const SecretRead read = store_.read(service, account);
    switch (read.outcome.status) {
        case SecretStatus::notFound: return {};
        case SecretStatus::failure: return {std::nullopt, KeychainError::osStatus(read.outcome.code)};
        case SecretStatus::success: break;
    }
    if (read.permissionsTightened) Log::warn(LogModule::context, "history_key_permissions_tightened");
    auto key = SymmetricKey::fromBytes(read.bytes.bytes());
    if (!key) return {std::nullopt, KeychainError::invalidKeyData()};
    return {std::move(key), std::nullopt};
}

KeychainKey::Lookup KeychainKey::loadOrCreate() {
    Lookup found = load();
    // An error must end the call here: going on would replace the existing item, and data sealed
    // with its key could no longer be opened.
    if (found.key || found.error) return found;
    auto fresh = SymmetricKey::random();
    // The generator failing is as fatal to the history as a refused store; -1 tells it apart.
    if (!fresh) return {std::nullopt, KeychainError::osStatus(-1)};
    if (auto error = store(*fresh)) return {std::nullopt, error};
    return {std::move(fresh), std::nullopt};
}

std::optional<KeychainKey::KeychainError> KeychainKey::store(const SymmetricKey& key) {
    // A missing item is not a failure, so storing the very first key passes this step too.
    const SecretOutcome removed = store_.remove(service, account);
    if (removed.status == SecretStatus::failure) return KeychainError::osStatus(removed.code);
    const SecretOutcome written = store_.write(service, account, key.bytes());
    if (written.status == SecretStatus::failure) return KeychainError::osStatus(written.code);
    return std::nullopt;
}

bool KeychainKey::deleteItem() {
    return store_.remove(service, account).status != SecretStatus::failure;
}

}  // namespace murmurelle
