/*
 * Checks how the history key is created, read, replaced and deleted in a secret store, using one
 * in memory that records its calls and can be told to refuse an operation. The common thread is
 * that a refused or invalid read must never lead to a new key over an existing item.
 */
#include "MurmurellePersonalization/KeychainKey.h"

#include "MurmurelleTesting/MemorySecretStore.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using Operation = MemorySecretStore::Operation;

// Reads the item directly from the store, past KeychainKey; a missing item comes back as an empty
// vector.
std::vector<unsigned char> storedItem(const MemorySecretStore& store) {
    return store.item(KeychainKey::service, KeychainKey::account).value_or(std::vector<unsigned char>{});
}

TEST(KeychainKeyTest, CreatesTheKeyOnceAndReadsItBack) {
    MemorySecretStore secrets;
    KeychainKey keychain(secrets);
    // A missing key is not an error: load reports neither, and leaves the creating to
    // loadOrCreate.
    EXPECT_FALSE(keychain.load().key);
    EXPECT_FALSE(keychain.load().error);

    const auto created = keychain.loadOrCreate();
    ASSERT_TRUE(created.key);
    EXPECT_EQ(storedItem(secrets).size(), 32u);
    const auto again = keychain.loadOrCreate();
    ASSERT_TRUE(again.key);
    EXPECT_EQ(*again.key, *created.key);
}

TEST(KeychainKeyTest, AnItemOfTheWrongSizeIsInvalidAndKept) {
    // One size below and one above the 32 bytes of a key, so neither padding nor cutting would
    // pass.
    for (std::size_t size : {16u, 33u}) {
        SCOPED_TRACE(size);
        MemorySecretStore secrets;
        const std::vector<unsigned char> planted(size, 7);
        secrets.write(KeychainKey::service, KeychainKey::account, planted);
        KeychainKey keychain(secrets);
        EXPECT_EQ(keychain.load().error, KeychainKey::KeychainError::invalidKeyData());
        EXPECT_EQ(keychain.loadOrCreate().error, KeychainKey::KeychainError::invalidKeyData());
        // loadOrCreate must not take an unreadable item for a missing one and write a new key over
        // it.
        EXPECT_EQ(storedItem(secrets), planted);
    }
}

TEST(KeychainKeyTest, StoreRemovesThenWritesAndStopsOnARefusal) {
    MemorySecretStore secrets;
    KeychainKey keychain(secrets);
    const auto first = keychain.loadOrCreate();
    const auto second = SymmetricKey::random();
    ASSERT_TRUE(first.key && second);

    // Marks where the calls of loadOrCreate end, so that only those made by store are compared.
    const auto callsBefore = secrets.calls().size();
    // store returns an error or nothing, so false means success here, the opposite of deleteItem.
    EXPECT_FALSE(keychain.store(*second));
    const auto calls = secrets.calls();
    EXPECT_EQ(std::vector<Operation>(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end()),
              (std::vector<Operation>{Operation::remove, Operation::write}));
    EXPECT_EQ(*keychain.load().key, *second);

    // The refusal comes at the first step, so store must return this code and never reach the
    // write.
    secrets.failOperation(Operation::remove, -25308);
    EXPECT_EQ(keychain.store(*first.key), KeychainKey::KeychainError::osStatus(-25308));
    secrets.failOperation(Operation::remove, std::nullopt);
    EXPECT_EQ(*keychain.load().key, *second);  // the refused store left the item as it was
}

TEST(KeychainKeyTest, FailuresAndDeletion) {
    MemorySecretStore secrets;
    KeychainKey keychain(secrets);
    EXPECT_TRUE(keychain.deleteItem());  // nothing there counts as gone

    // A refused read does not show that the key is absent.
    secrets.failOperation(Operation::read, -25308);
    EXPECT_EQ(keychain.loadOrCreate().error, KeychainKey::KeychainError::osStatus(-25308));
    EXPECT_FALSE(secrets.item(KeychainKey::service, KeychainKey::account));  // nothing created behind a refusal
    secrets.failOperation(Operation::read, std::nullopt);

    ASSERT_TRUE(keychain.loadOrCreate().key);
    secrets.failOperation(Operation::remove, 5);
    EXPECT_FALSE(keychain.deleteItem());
    secrets.failOperation(Operation::remove, std::nullopt);
    EXPECT_TRUE(keychain.deleteItem());
    EXPECT_FALSE(secrets.item(KeychainKey::service, KeychainKey::account));
}

}  // namespace
}  // namespace murmurelle
