#pragma once

#include "MurmurellePlatform/SecretStore.h"

#include "MurmurelleBase/Environment.h"

#include <chrono>
#include <cstdint>
#include <memory>

typedef struct _GCancellable GCancellable;  // GLib's, as <gio/gio.h> declares it

namespace murmurelle {

// Items in the desktop's keyring, reached through the Secret Service on the session bus. Items carry
// the attributes "service" and "account" and live in the default collection.
//
// A call waits for the keyring at most its answer limit, and not at all once stopWaiting() was called:
// libsecret waits in a loop of its own for a password prompt the user may never answer, and cancelling
// it only asks the prompt to go away, which the keyring may never confirm. So each call runs on a
// thread of its own; one that does not answer in time is left to end whenever libsecret returns (it
// holds only what it shares with the store), and fails with `noAnswer`, as does every call made while
// it is still out.
class SecretServiceStore final : public SecretStore {
public:
    // The code of a failure for want of an answer: GIO's G_IO_ERROR_TIMED_OUT.
    static constexpr std::int32_t noAnswer = 24;
    static constexpr std::chrono::milliseconds defaultAnswerLimit = std::chrono::seconds(60);

    // A store when a session bus answers and a Secret Service owns, or can be started for, its name;
    // else nothing. Asks the bus with `timeout` and never starts a bus of its own, so a machine without
    // a desktop session answers at once.
    static std::unique_ptr<SecretServiceStore> connect(const Environment& environment,
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(1),
                                                       std::chrono::milliseconds answerLimit = defaultAnswerLimit);

    SecretRead read(std::string_view service, std::string_view account) override;
    SecretOutcome write(std::string_view service, std::string_view account,
                        std::span<const unsigned char> bytes) override;
    SecretOutcome remove(std::string_view service, std::string_view account) override;
    void stopWaiting() override;

    ~SecretServiceStore() override;
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

private:
    struct Calls;
    explicit SecretServiceStore(std::chrono::milliseconds answerLimit);
    template <class R, class Work>
    R bounded(Work work, R unanswered);

    std::chrono::milliseconds answerLimit_;
    std::shared_ptr<Calls> calls_;  // shared with the thread of the call under way
};

}  // namespace murmurelle
