/*
 * Puts the file and memory stores through the shared round-trip contract, then checks what that
 * contract leaves out: the modes and names the file store keeps to, a failure the memory store is
 * told to give, and a Secret Service connection with no bus. The tests that write files use real
 * folders under the process's state home, each under a name of its own and emptied at the start,
 * so that what an earlier run left cannot change the result.
 */
#include "MurmurellePlatform/FileSecretStore.h"
#include "MurmurellePlatform/SecretServiceStore.h"
#include "MurmurelleTesting/MemorySecretStore.h"
#include "SecretStoreContract.h"

#include "MurmurelleBase/Folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;

// The mask keeps the nine permission bits and drops the file type, so the result compares directly
// with 0600 or 0700. A link is followed: the mode is its target's.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(SecretStoreTest, FileStoreKeepsItemsPrivate) {
    const fs::path folder = Folders(Environment::process()).stateHome() / "Murmurelle" / "secrets-test";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The folder is now 0744, so the 0700 expected below can only come from the store.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    FileSecretStore store(folder);
    checkRoundTrip(store, "dev.example.service", "Account_1");

    // The round trip ends with the item removed; one is written again to have a file to look at.
    ASSERT_EQ(store.write("dev.example.service", "Account_1", kSecret).status, SecretStatus::success);
    EXPECT_EQ(modeOf(folder), 0700u);  // tightened before anything went in
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(folder)) files.push_back(item.path());
    ASSERT_EQ(files.size(), 1u);  // no temporary file left behind
    EXPECT_EQ(modeOf(files[0]), 0600u);
}

// A key copied in with the usual modes (0644 in a 0755 folder) is brought back to its own before use.
TEST(SecretStoreTest, FileStoreTightensAnItemOthersCanRead) {
    const fs::path folder = Folders(Environment::process()).stateHome() / "Murmurelle" / "secrets-loose";
    fs::remove_all(folder);
    FileSecretStore store(folder);
    ASSERT_EQ(store.write("service", "account", kSecret).status, SecretStatus::success);
    // The file name is the store's choice, so the item is found as the only entry of a folder
    // emptied above.
    const auto item = fs::directory_iterator(folder)->path();
    fs::permissions(item,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);

    const auto loose = store.read("service", "account");
    EXPECT_EQ(loose.outcome.status, SecretStatus::success);
    EXPECT_EQ(bytesOf(loose), kSecret);
    EXPECT_TRUE(loose.permissionsTightened);
    EXPECT_EQ(modeOf(item), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    // The flag speaks of a change made by that very read: the modes are right by now, so it stays
    // false.
    EXPECT_FALSE(store.read("service", "account").permissionsTightened) << "only once";
}

TEST(SecretStoreTest, FileStoreRefusesNamesThatLeaveItsFolderAndForeignFiles) {
    const fs::path folder = Folders(Environment::process()).stateHome() / "Murmurelle" / "secrets-names";
    fs::remove_all(folder);
    FileSecretStore store(folder);
    // Each name is tried as a service on write and as an account on read. Both give failure, not
    // notFound: the name is refused rather than looked up.
    for (std::string_view name : {"../escape", "a/b", ".hidden", ""}) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(store.write(name, "account", kSecret).status, SecretStatus::failure);
        EXPECT_EQ(store.read("service", name).outcome.status, SecretStatus::failure);
    }
    ASSERT_EQ(store.write("service", "account", kSecret).status, SecretStatus::success);
    // A link planted in place of the item is never followed.
    const auto item = fs::directory_iterator(folder)->path();
    // The item has to go first, since create_symlink throws when the path is taken.
    fs::remove(item);
    fs::create_symlink("/etc/hostname", item);
    EXPECT_EQ(store.read("service", "account").outcome.status, SecretStatus::failure);
}

TEST(SecretStoreTest, DefaultFileFolderIsApartFromTheApplicationData) {
    const Folders folders(Environment::process());
    const fs::path folder = FileSecretStore::defaultFolder(folders);
    EXPECT_FALSE(isInsideFolder(folder, folders.applicationSupport()));
}

TEST(SecretStoreTest, MemoryStoreFailsOnRequest) {
    MemorySecretStore store;
    checkRoundTrip(store, "service", "account");
    store.failOperation(MemorySecretStore::Operation::write, 42);
    EXPECT_EQ(store.write("service", "account", kSecret), (SecretOutcome{SecretStatus::failure, 42}));
    // The round trip left no item, and the failed write must not have stored one.
    EXPECT_FALSE(store.item("service", "account"));
}

TEST(SecretStoreTest, NoBusMeansNoSecretService) {
    FakeEnvironment environment;  // neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR
    EXPECT_FALSE(SecretServiceStore::connect(environment));
}

}  // namespace
}  // namespace murmurelle
