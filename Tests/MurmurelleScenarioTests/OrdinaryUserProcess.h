#pragma once

// Tests run as root in CI, and root reads every file whatever its mode: a file the user may not read
// can only be tried by a process that is not root. So such a test runs again, whole, in a child
// process of its own that gave root up for the account "nobody" before it started.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle::testing {

inline constexpr const char* ordinaryUserChildVariable = "MURMURELLE_TEST_CHILD";

// True in the child, where the test's own body runs.
inline bool runningAsTheChild() {
    return std::getenv(ordinaryUserChildVariable) != nullptr;
}

struct OrdinaryUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

// Whom this process runs its child as: itself when it is no root, else "nobody" when root can become
// it (a container may forbid the change). Nothing when root cannot give its rights up.
inline std::optional<OrdinaryUser> ordinaryUser() {
    if (::geteuid() != 0) return OrdinaryUser{::getuid(), ::getgid()};
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return std::nullopt;
    const OrdinaryUser user{nobody->pw_uid, nobody->pw_gid};
    std::fflush(stdout);
    const pid_t probe = ::fork();
    if (probe < 0) return std::nullopt;
    if (probe == 0) ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0 ? 0 : 1);
    int status = 0;
    while (::waitpid(probe, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return user;
}

// The shared libraries this program loaded from outside the system's folders (the prebuilt llama.cpp
// sits in a cache under root's home, which nobody else may enter), linked or copied into a folder
// anybody may read, for the child's loader to find first.
inline std::string librariesAnybodyMayRead() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(std::getenv("HOME")).parent_path() / "libraries-for-the-child";
    std::error_code error;
    fs::create_directories(folder, error);
    fs::permissions(folder,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    error);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const fs::path library = line.substr(slash);
        const std::string name = library.filename().string();
        const bool shared = name.ends_with(".so") || name.find(".so.") != std::string::npos;
        const bool system = library.string().starts_with("/usr/") || library.string().starts_with("/lib");
        if (!shared || system || fs::exists(folder / name, error)) continue;
        fs::create_hard_link(library, folder / name, error);
        if (error) fs::copy_file(library, folder / name, error);
    }
    const char* before = std::getenv("LD_LIBRARY_PATH");
    return folder.string() + (before && *before ? std::string(":") + before : std::string());
}

// Runs the current test again in a child process as `user`, on the same output; true when it passed.
inline bool runCurrentTestInAChild(const OrdinaryUser& user) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> arguments{"self",
                                       std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const bool dropRoot = ::geteuid() == 0;
    const std::string libraries = dropRoot ? librariesAnybodyMayRead() : std::string();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::setenv(ordinaryUserChildVariable, "1", 1);
        // root's runtime folder is closed to "nobody"; Qt makes one of its own without it.
        ::unsetenv("XDG_RUNTIME_DIR");
        if (dropRoot) ::setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
        if (dropRoot && (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0))
            ::_exit(125);
        ::execv("/proc/self/exe", argv.data());
        std::fprintf(stderr, "the test program cannot be run again as uid %u\n", static_cast<unsigned>(user.uid));
        ::_exit(126);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace murmurelle::testing
