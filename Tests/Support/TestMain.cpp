#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Every test program runs in a home of its own, so no test reads or writes the developer's files.
int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // A folder never used before: one named after the process id may be left over by another test
    // program that had the same id (two suites at once, a run killed), owned by another user.
    std::string made = (fs::temp_directory_path() / "murmurelle-test-XXXXXX").string();
    if (::mkdtemp(made.data()) == nullptr) {
        std::perror("murmurelle-test: no temporary folder");
        return 1;
    }
    const fs::path root = made;
    // As a folder made the usual way: tests that run a child as another user hand it files from here.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "home/.local/state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "home/.cache").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return rc;
}
