#include "MurmurelleBase/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>

namespace murmurelle {
namespace {

// Not a link, a folder, ours, and closed to everybody else.
bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 0077) == 0;
}

}  // namespace

bool appendToPrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat info {};
    // A file planted by someone else under /tmp must not receive our traces.
    const bool ours =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
    bool ok = ours;
    while (ok && !bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            bytes.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

std::optional<std::filesystem::path> privateTraceFolder(const Environment& environment,
                                                        const std::filesystem::path& scratch) {
    if (const auto runtime = environment.get("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
        const std::filesystem::path folder(*runtime);
        if (folder.is_absolute() && isPrivateFolder(folder)) return folder;
    }
    const auto folder = scratch / ("murmurelle-" + std::to_string(::geteuid()));
    // An existing folder is kept only when it passes the same test: one planted by another user is refused.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!isPrivateFolder(folder)) return std::nullopt;
    return folder;
}

}  // namespace murmurelle
