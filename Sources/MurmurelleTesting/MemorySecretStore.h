#pragma once

#include "MurmurellePlatform/SecretStore.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmurelle {

// A secret store that lives in memory, for tests: items can be planted as raw bytes of any size, and
// each operation can be made to fail with a chosen code, as a locked keyring would.
class MemorySecretStore final : public SecretStore {
public:
    enum class Operation { read, write, remove };

    SecretRead read(std::string_view service, std::string_view account) override;
    SecretOutcome write(std::string_view service, std::string_view account,
                        std::span<const unsigned char> bytes) override;
    SecretOutcome remove(std::string_view service, std::string_view account) override;

    // Until called with nothing, `operation` fails with `code` and changes nothing.
    void failOperation(Operation operation, std::optional<std::int32_t> code);
    // The stored bytes, or nothing when there is no such item.
    std::optional<std::vector<unsigned char>> item(std::string_view service, std::string_view account) const;
    // The operations that reached the store, in order, failed ones included.
    std::vector<Operation> calls() const;

private:
    using Key = std::pair<std::string, std::string>;
    std::optional<SecretOutcome> scriptedFailure(Operation operation);

    mutable std::mutex mutex_;
    std::map<Key, std::vector<unsigned char>> items_;
    std::map<Operation, std::int32_t> failures_;
    std::vector<Operation> calls_;
};

}  // namespace murmurelle
