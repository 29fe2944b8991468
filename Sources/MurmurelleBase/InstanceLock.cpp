#include "MurmurelleBase/InstanceLock.h"

#include "MurmurelleBase/Folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

namespace murmurelle {

InstanceLock::InstanceLock(const std::filesystem::path& file) {
    if (!createPrivateFolders(file.parent_path())) return;
    // Never through a link: the lock file is ours alone, and a link planted there would have us create
    // or lock a file elsewhere.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    int result = 0;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        outcome_ = Outcome::held;
        return;
    }
    outcome_ = errno == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::unavailable;
    ::close(fd_);
    fd_ = -1;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace murmurelle
