/*
 * Keeps secrets in a map keyed by service and account, beside a map of scripted error codes and a
 * log of operations, with one mutex guarding all three. Read, write and remove each take the lock,
 * ask scriptedFailure first and touch the items only when it returns nothing. Looking in through
 * item or calls adds nothing to the log and ignores scripted failures.
 */
#include "MurmurelleTesting/MemorySecretStore.h"

namespace murmurelle {

// The caller must already hold mutex_: it is not recursive, so locking it again here would be
// undefined behaviour.
std::optional<SecretOutcome> MemorySecretStore::scriptedFailure(Operation operation) {
    calls_.push_back(operation);
    if (const auto found = failures_.find(operation); found != failures_.end())
        return SecretOutcome{SecretStatus::failure, found->second};
    return std::nullopt;
}

SecretRead MemorySecretStore::read(std::string_view service, std::string_view account) {
    const std::lock_guard lock(mutex_);
    if (auto failure = scriptedFailure(Operation::read)) return {*failure, {}};
    const auto found = items_.find(Key(service, account));
    if (found == items_.end()) return {{SecretStatus::notFound, 0}, {}};
    return {{SecretStatus::success, 0}, SecretBytes(found->second)};
}

SecretOutcome MemorySecretStore::write(std::string_view service, std::string_view account,
                                       std::span<const unsigned char> bytes) {
    const std::lock_guard lock(mutex_);
    if (auto failure = scriptedFailure(Operation::write)) return *failure;
    // Replaces the whole value of an existing key. Empty bytes still make an item, which read
    // reports as success, not notFound.
    items_[Key(service, account)] = std::vector<unsigned char>(bytes.begin(), bytes.end());
    return {SecretStatus::success, 0};
}

SecretOutcome MemorySecretStore::remove(std::string_view service, std::string_view account) {
    const std::lock_guard lock(mutex_);
    if (auto failure = scriptedFailure(Operation::remove)) return *failure;
    return items_.erase(Key(service, account)) > 0 ? SecretOutcome{SecretStatus::success, 0}
                                                   : SecretOutcome{SecretStatus::notFound, 0};
}

void MemorySecretStore::failOperation(Operation operation, std::optional<std::int32_t> code) {
    const std::lock_guard lock(mutex_);
    // A code of 0 still scripts a failure; only nullopt clears it.
    if (code)
        failures_[operation] = *code;
    else
        failures_.erase(operation);
}

std::optional<std::vector<unsigned char>> MemorySecretStore::item(std::string_view service,
                                                                  std::string_view account) const {
    const std::lock_guard lock(mutex_);
    const auto found = items_.find(Key(service, account));
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

std::vector<MemorySecretStore::Operation> MemorySecretStore::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace murmurelle
