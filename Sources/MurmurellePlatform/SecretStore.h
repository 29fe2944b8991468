#pragma once

#include "MurmurellePlatform/SecretBytes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace murmurelle {

class Environment;
class Folders;

// The three answers callers tell apart: the item is there (or the call worked), there is no such item,
// or the store refused, with the back end's own code.
enum class SecretStatus { success, notFound, failure };

struct SecretOutcome {
    SecretStatus status = SecretStatus::success;
    std::int32_t code = 0;  // the back end's error code, set only with `failure`
    bool operator==(const SecretOutcome&) const = default;
};

struct SecretRead {
    SecretOutcome outcome;
    SecretBytes bytes;                  // set only when the item was found
    bool permissionsTightened = false;  // the item or its folder was readable by others, and no longer is
};

// A small store of secrets kept for this user on this machine, each item named by a service and an
// account. Calls are synchronous and may block briefly (a desktop keyring answers over D-Bus); callers
// keep them off the main thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual SecretRead read(std::string_view service, std::string_view account) = 0;
    // Writes the item, replacing one with the same service and account.
    virtual SecretOutcome write(std::string_view service, std::string_view account,
                                std::span<const unsigned char> bytes) = 0;
    // `success` when an item was removed, `notFound` when there was none.
    virtual SecretOutcome remove(std::string_view service, std::string_view account) = 0;
    // The program is quitting: a call still waiting on the desktop (a keyring whose password prompt
    // nobody answers) ends now as a failure, and so does every later call. Safe from any thread.
    virtual void stopWaiting() {}
};

// The store this machine offers: the desktop's Secret Service when one answers on the session bus,
// else a private file under the user's state folder (see FileSecretStore). With the Secret Service, an
// item found only in that file (left by a run without a keyring) moves into the keyring when first read.
// The bus is the one that `environment` names.
std::unique_ptr<SecretStore> makeSystemSecretStore(const Environment& environment, const Folders& folders);

}  // namespace murmurelle
