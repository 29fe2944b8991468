#include "MurmurellePlatform/SecretServiceStore.h"
#include "PrivateKeyring.h"
#include "SecretStoreContract.h"
#include "SilentSecretService.h"

#include "MurmurelleBase/Folders.h"
#include "MurmurellePlatform/FileSecretStore.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using testing::PrivateKeyring;
using testing::SilentSecretService;

constexpr std::string_view kService = "dev.tessaravin.Murmurelle.test";
constexpr std::string_view kAccount = "KeyringTest";

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        keyring_.emplace(Folders(Environment::process()).stateHome() / "keyring-bus");
        if (!keyring_->skipReason().empty()) GTEST_SKIP() << keyring_->skipReason();
        store_ = SecretServiceStore::connect(Environment::process(), 10s);
        ASSERT_TRUE(store_) << "the keyring runs, yet the store did not find it";
    }

    std::optional<PrivateKeyring> keyring_;
    std::unique_ptr<SecretServiceStore> store_;
};

TEST_F(KeyringTest, KeepsTheKeyInTheKeyringThroughItsRoundTrip) {
    checkRoundTrip(*store_, kService, kAccount);

    // The store the program picks is this keyring, not the file beside it.
    const Folders folders(Environment::process());
    auto system = makeSystemSecretStore(Environment::process(), folders);
    ASSERT_EQ(system->write(kService, kAccount, kSecret).status, SecretStatus::success);
    EXPECT_EQ(bytesOf(store_->read(kService, kAccount)), kSecret);
    FileSecretStore file(FileSecretStore::defaultFolder(folders));
    EXPECT_EQ(file.read(kService, kAccount).outcome.status, SecretStatus::notFound);
}

// A key left in the private file by a run without a keyring moves into the keyring once one answers.
TEST_F(KeyringTest, AKeyFromTheFileMovesIntoTheKeyringWhenOneAppears) {
    const Folders folders(Environment::process());
    FileSecretStore file(FileSecretStore::defaultFolder(folders));
    ASSERT_EQ(file.write(kService, kAccount, kSecret).status, SecretStatus::success);
    ASSERT_EQ(store_->read(kService, kAccount).outcome.status, SecretStatus::notFound);

    auto system = makeSystemSecretStore(Environment::process(), folders);
    const SecretRead moved = system->read(kService, kAccount);
    EXPECT_EQ(moved.outcome.status, SecretStatus::success);
    EXPECT_EQ(bytesOf(moved), kSecret);
    EXPECT_EQ(bytesOf(store_->read(kService, kAccount)), kSecret) << "the keyring holds it now";
    EXPECT_EQ(file.read(kService, kAccount).outcome.status, SecretStatus::notFound) << "and the file no longer does";

    // Removed, it is gone from both: no copy in the file comes back.
    ASSERT_EQ(file.write(kService, kAccount, kSecret).status, SecretStatus::success);
    EXPECT_EQ(system->remove(kService, kAccount).status, SecretStatus::success);
    EXPECT_EQ(system->read(kService, kAccount).outcome.status, SecretStatus::notFound);
}

// A key the locked keyring holds is never replaced by one from the file.
TEST_F(KeyringTest, ALockedKeyringKeepsTheFileItemWhereItIs) {
    const Folders folders(Environment::process());
    FileSecretStore file(FileSecretStore::defaultFolder(folders));
    ASSERT_EQ(store_->write(kService, kAccount, kSecret).status, SecretStatus::success);
    const std::vector<unsigned char> older(32, 7);
    ASSERT_EQ(file.write(kService, kAccount, older).status, SecretStatus::success);
    ASSERT_TRUE(keyring_->lock());
    auto system = makeSystemSecretStore(Environment::process(), folders);
    EXPECT_EQ(system->read(kService, kAccount).outcome.status, SecretStatus::failure);
    EXPECT_EQ(bytesOf(file.read(kService, kAccount)), older);
}

// A locked keyring and no one to type its password: the store says it failed, never "not found",
// which would have the caller make a new key and lose the history the old one opens.
TEST_F(KeyringTest, ALockedKeyringIsAFailureNotAMissingKey) {
    ASSERT_EQ(store_->write(kService, kAccount, kSecret).status, SecretStatus::success);
    ASSERT_TRUE(keyring_->lock());
    EXPECT_EQ(store_->read(kService, kAccount).outcome.status, SecretStatus::failure);
    EXPECT_EQ(store_->remove(kService, kAccount).status, SecretStatus::failure);
    EXPECT_EQ(store_->write(kService, kAccount, kSecret).status, SecretStatus::failure);
    EXPECT_EQ(store_->read(kService, "another account").outcome.status, SecretStatus::notFound)
        << "only an item that is there and locked is a failure";
}

TEST_F(KeyringTest, AKeyringThatGoesAwayMidRunGivesFailures) {
    ASSERT_EQ(store_->write(kService, kAccount, kSecret).status, SecretStatus::success);
    keyring_->endDaemon();
    EXPECT_EQ(store_->read(kService, kAccount).outcome.status, SecretStatus::failure);
    EXPECT_EQ(store_->write(kService, kAccount, kSecret).status, SecretStatus::failure);
    EXPECT_EQ(store_->remove(kService, kAccount).status, SecretStatus::failure);
    EXPECT_FALSE(SecretServiceStore::connect(Environment::process(), 2s)) << "no Secret Service is left on the bus";
}

// Quitting while a call waits for a keyring that does not answer: the wait ends at once, as a failure
// (the history then opens nothing, and loses nothing), and the store refuses what comes after.
TEST_F(KeyringTest, ACallWaitingForAKeyringThatNeverAnswersEndsWhenTheStoreStopsWaiting) {
    keyring_->endDaemon();
    SilentSecretService silent;
    ASSERT_TRUE(silent.owned());
    auto system = makeSystemSecretStore(Environment::process(), Folders(Environment::process()));
    ASSERT_TRUE(system);

    std::packaged_task<SecretRead()> read([&] { return system->read(kService, kAccount); });
    std::future<SecretRead> answer = read.get_future();
    std::thread caller(std::move(read));
    const bool waited = answer.wait_for(500ms) == std::future_status::timeout;
    system->stopWaiting();
    const bool ended = answer.wait_for(5s) == std::future_status::ready;
    if (!ended) {
        // A D-Bus call gives up by itself after 25 s: the thread is joined either way.
        answer.wait();
    }
    caller.join();
    EXPECT_TRUE(waited) << "the keyring never answers: the read should still be waiting";
    ASSERT_TRUE(ended) << "the read went on waiting once the store was told to stop";
    EXPECT_EQ(answer.get().outcome.status, SecretStatus::failure);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(system->write(kService, kAccount, kSecret).status, SecretStatus::failure);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

// A keyring that never answers and nobody quitting, as a password prompt left open: the call gives up
// at its limit, and the calls made while it is still out fail at once instead of each waiting as long.
TEST_F(KeyringTest, ACallToAKeyringThatNeverAnswersGivesUpAtItsLimit) {
    keyring_->endDaemon();
    SilentSecretService silent;
    ASSERT_TRUE(silent.owned());
    auto store = SecretServiceStore::connect(Environment::process(), 10s, 300ms);
    ASSERT_TRUE(store);
    const SecretOutcome unanswered{SecretStatus::failure, SecretServiceStore::noAnswer};
    EXPECT_EQ(store->read(kService, kAccount).outcome, unanswered);
    EXPECT_EQ(store->write(kService, kAccount, kSecret), unanswered);
    EXPECT_EQ(store->remove(kService, kAccount), unanswered);
    EXPECT_GE(silent.callsSwallowed(), 1) << "the keyring was asked";
}

}  // namespace
}  // namespace murmurelle
