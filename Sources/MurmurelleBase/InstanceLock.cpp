#include "MurmurelleBase/InstanceLock.h"

#include "MurmurelleBase/Folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace murmurelle {

namespace fs = std::filesystem;

InstanceLock::Take InstanceLock::lock(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return Take::failed;
    }
    const Identity identity{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
    if (std::find(locked_.begin(), locked_.end(), identity) != locked_.end()) {
        ::close(fd);
        return Take::sameAsBefore;
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        fds_.push_back(fd);
        locked_.push_back(identity);
        return Take::held;
    }
    const bool elsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    return elsewhere ? Take::heldElsewhere : Take::failed;
}

InstanceLock::InstanceLock(const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        createPrivateFolders(folder);
        bool elsewhere = false;
        bool held = false;
        const auto take = [&](int fd) {
            if (fd < 0) return;
            switch (lock(fd)) {
                case Take::held:
                case Take::sameAsBefore: held = true; break;
                case Take::heldElsewhere: elsewhere = true; break;
                case Take::failed: break;
            }
        };
        take(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Not even tried once the folder is another program's: taking its lock file then, before that
        // program came to it, would make that program refuse too.
        if (elsewhere) {
            refuse();
            return;
        }
        // Never through a link: the lock file is ours alone, and a link planted there would have us
        // create or lock a file elsewhere.
        const fs::path file = folder / fileName;
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EISDIR) fd = ::open(file.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        take(fd);
        if (elsewhere) {
            refuse();
            return;
        }
        if (!held) unguarded_.push_back(folder);
    }
    outcome_ = unguarded_.empty() ? Outcome::held : Outcome::unavailable;
}

// Another program holds a folder: the locks already taken go at once. Two programs that start together
// take the folders, and in each the folder before its lock file, in the same order, so the one that lost
// a lock must hold none after it, or each could find the other on one lock and both refuse.
void InstanceLock::refuse() {
    for (const int taken : fds_) ::close(taken);
    fds_.clear();
    locked_.clear();
    outcome_ = Outcome::heldElsewhere;
}

bool InstanceLock::guards(const fs::path& folder) const {
    return outcome_ != Outcome::heldElsewhere &&
           std::find(unguarded_.begin(), unguarded_.end(), folder) == unguarded_.end();
}

InstanceLock::~InstanceLock() {
    for (const int fd : fds_) ::close(fd);
}

}  // namespace murmurelle
