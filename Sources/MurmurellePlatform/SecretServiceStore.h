#pragma once

#include "MurmurellePlatform/SecretStore.h"

#include "MurmurelleBase/Environment.h"

#include <chrono>
#include <memory>

typedef struct _GCancellable GCancellable;  // GLib's, as <gio/gio.h> declares it

namespace murmurelle {

// Items in the desktop's keyring, reached through the Secret Service on the session bus. Items carry
// the attributes "service" and "account" and live in the default collection.
class SecretServiceStore final : public SecretStore {
public:
    // A store when a session bus answers and a Secret Service owns, or can be started for, its name;
    // else nothing. Asks the bus with `timeout` and never starts a bus of its own, so a machine without
    // a desktop session answers at once.
    static std::unique_ptr<SecretServiceStore> connect(const Environment& environment,
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(1));

    SecretRead read(std::string_view service, std::string_view account) override;
    SecretOutcome write(std::string_view service, std::string_view account,
                        std::span<const unsigned char> bytes) override;
    SecretOutcome remove(std::string_view service, std::string_view account) override;
    void stopWaiting() override;

    ~SecretServiceStore() override;
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

private:
    SecretServiceStore();
    // Handed to every call, so that a call waiting for the keyring can be ended from another thread.
    GCancellable* cancellable_;
};

}  // namespace murmurelle
