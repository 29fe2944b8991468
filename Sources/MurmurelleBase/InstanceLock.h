#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace murmurelle {

// One running program on one set of folders: an exclusive flock on each folder the program writes,
// taken on the folder itself and on the "murmurelle.lock" file inside it. The folder's own lock holds
// whatever stands at the file's place (a folder, a dangling link, a file without permission); the
// file's holds where a folder cannot be locked (a network file system that locks only files open for
// writing). The kernel lets go of both when the process ends, however it ends, so a killed program
// never keeps the next one out, and a lock file left on disk means nothing by itself.
//
// Two folders that are one (the same device and inode, reached by two names) are locked once: a
// second lock of this process's own would take itself for another program.
class InstanceLock {
public:
    static constexpr std::string_view fileName = "murmurelle.lock";

    enum class Outcome {
        held,           // this process is the one, on every folder
        heldElsewhere,  // another process holds one of the folders
        unavailable     // some folder could not be locked at all; unguarded() names them
    };

    // Missing folders are created private (0700).
    explicit InstanceLock(const std::vector<std::filesystem::path>& folders);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Outcome outcome() const { return outcome_; }
    // The folders neither lock could be taken on (a read-only home, a file system without locks).
    const std::vector<std::filesystem::path>& unguarded() const { return unguarded_; }
    bool guards(const std::filesystem::path& folder) const;

private:
    enum class Take { held, heldElsewhere, failed, sameAsBefore };
    Take lock(int fd);
    void refuse();

    std::vector<int> fds_;
    struct Identity {
        unsigned long long device = 0, inode = 0;
        bool operator==(const Identity&) const = default;
    };
    std::vector<Identity> locked_;
    std::vector<std::filesystem::path> unguarded_;
    Outcome outcome_ = Outcome::unavailable;
};

}  // namespace murmurelle
