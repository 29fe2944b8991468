#pragma once

// What every secret store keeps to, for the tests of each of them.

#include "MurmurellePlatform/SecretStore.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace murmurelle {

inline const std::vector<unsigned char> kSecret = {0, 1, 2, 250, 251, 252, 10, 13};

inline std::vector<unsigned char> bytesOf(const SecretRead& read) {
    return {read.bytes.bytes().begin(), read.bytes.bytes().end()};
}

// The contract every store keeps: write, read back, replace, remove, and "not found" told apart.
inline void checkRoundTrip(SecretStore& store, std::string_view service, std::string_view account) {
    store.remove(service, account);
    EXPECT_EQ(store.read(service, account).outcome.status, SecretStatus::notFound);
    ASSERT_EQ(store.write(service, account, kSecret).status, SecretStatus::success);
    const auto read = store.read(service, account);
    EXPECT_EQ(read.outcome.status, SecretStatus::success);
    EXPECT_EQ(bytesOf(read), kSecret);
    const std::vector<unsigned char> replaced(32, 9);
    ASSERT_EQ(store.write(service, account, replaced).status, SecretStatus::success);
    EXPECT_EQ(bytesOf(store.read(service, account)), replaced);
    EXPECT_EQ(store.read(service, "other.account").outcome.status, SecretStatus::notFound);
    EXPECT_EQ(store.remove(service, account).status, SecretStatus::success);
    EXPECT_EQ(store.remove(service, account).status, SecretStatus::notFound);
    EXPECT_EQ(store.read(service, account).outcome.status, SecretStatus::notFound);
}

}  // namespace murmurelle
