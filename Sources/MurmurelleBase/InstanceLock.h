#pragma once

#include <filesystem>

namespace murmurelle {

// One running program per user and home: an exclusive flock on a file of the state folder. The kernel
// lets go of it when the process ends, however it ends, so a killed program never keeps the next one
// out, and a lock file left on disk means nothing by itself.
class InstanceLock {
public:
    enum class Outcome {
        held,           // this process is the one
        heldElsewhere,  // another process of this home holds it
        unavailable     // the file cannot be made or locked (a read-only folder, a file system without locks)
    };

    explicit InstanceLock(const std::filesystem::path& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Outcome outcome() const { return outcome_; }

private:
    int fd_ = -1;
    Outcome outcome_ = Outcome::unavailable;
};

}  // namespace murmurelle
