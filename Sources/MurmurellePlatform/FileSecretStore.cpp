#include "MurmurellePlatform/FileSecretStore.h"

#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/JsonFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <vector>

namespace murmurelle {

namespace fs = std::filesystem;

// Keys are 32 bytes; anything much larger is not one of ours and is not read into memory.
static constexpr std::size_t maxItemSize = 4096;

fs::path FileSecretStore::defaultFolder(const Folders& folders) {
    return folders.stateHome() / "Murmurelle" / "secrets";
}

static bool isSafeName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

fs::path FileSecretStore::itemPath(std::string_view service, std::string_view account) const {
    if (!isSafeName(service) || !isSafeName(account)) return {};
    return folder_ / (std::string(service) + "+" + std::string(account));
}

// The folder must be ours and private before anything is written into it; one created by someone
// else, or a symbolic link planted in its place, is refused.
bool FileSecretStore::prepareFolder(int& error) const {
    createPrivateFolders(folder_.parent_path());
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return false;
    }
    struct stat info {};
    if (::lstat(folder_.c_str(), &info) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        error = EPERM;
        return false;
    }
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder_.c_str(), 0700) != 0) {
        error = errno;
        return false;
    }
    return true;
}

void FileSecretStore::removeStaleTemporaries(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::path> items;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        // ".<item>.murmurelle-tmp-XXXXXX" or ".<item>.XXXXXX": the item a temporary was written for,
        // whether or not it exists yet. Item names hold dots themselves, and the mark none, so the suffix
        // is cut at the last dot.
        const std::string name = entry.path().filename().string();
        std::string_view item(name);
        if (!item.starts_with('.')) continue;
        item.remove_prefix(1);
        const auto dot = item.rfind('.');
        if (dot == std::string_view::npos || dot == 0) continue;
        item = item.substr(0, dot);
        items.push_back(folder / std::string(item));
    }
    // The keys are bytes, not JSON: an old-style temporary is told by its name and modes alone, in a
    // folder that holds nothing of the user's.
    for (const fs::path& item : items) murmurelle::removeStaleTemporaries(item, StaleContent::any);
}

SecretRead FileSecretStore::read(std::string_view service, std::string_view account) {
    const fs::path path = itemPath(service, account);
    if (path.empty()) return {{SecretStatus::failure, EINVAL}, {}};
    // Non-blocking, so that a pipe in the key's place is refused below instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {{SecretStatus::notFound, 0}, {}};
        return {{SecretStatus::failure, errno}, {}};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
        static_cast<std::size_t>(info.st_size) > maxItemSize) {
        ::close(fd);
        return {{SecretStatus::failure, EPERM}, {}};
    }
    // Copied in, restored from a backup or made by an older version: a key others can read is brought
    // back to the modes it is written with, the folder's too, before it is used.
    bool tightened = false;
    if ((info.st_mode & 0077) != 0) {
        if (::fchmod(fd, 0600) != 0) {
            const int chmodError = errno;
            ::close(fd);
            return {{SecretStatus::failure, chmodError}, {}};
        }
        tightened = true;
    }
    struct stat folderInfo {};
    if (::lstat(folder_.c_str(), &folderInfo) == 0 && S_ISDIR(folderInfo.st_mode) && folderInfo.st_uid == ::getuid() &&
        (folderInfo.st_mode & 0077) != 0) {
        if (::chmod(folder_.c_str(), 0700) != 0) {
            const int chmodError = errno;
            ::close(fd);
            return {{SecretStatus::failure, chmodError}, {}};
        }
        tightened = true;
    }
    std::array<unsigned char, maxItemSize> buffer{};
    std::size_t size = 0;
    int readError = 0;
    while (size < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + size, buffer.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError = errno;
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    SecretRead result{{SecretStatus::success, 0}, SecretBytes(std::span(buffer.data(), size)), tightened};
    wipeMemory(buffer.data(), size);
    if (readError != 0) return {{SecretStatus::failure, readError}, {}};
    return result;
}

SecretOutcome FileSecretStore::write(std::string_view service, std::string_view account,
                                     std::span<const unsigned char> bytes) {
    const fs::path path = itemPath(service, account);
    if (path.empty()) return {SecretStatus::failure, EINVAL};
    int error = 0;
    if (!prepareFolder(error)) return {SecretStatus::failure, error};
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!writeFileAtomically(path, text, 0600)) return {SecretStatus::failure, EIO};
    return {SecretStatus::success, 0};
}

SecretOutcome FileSecretStore::remove(std::string_view service, std::string_view account) {
    const fs::path path = itemPath(service, account);
    if (path.empty()) return {SecretStatus::failure, EINVAL};
    if (::unlink(path.c_str()) == 0) return {SecretStatus::success, 0};
    if (errno == ENOENT) return {SecretStatus::notFound, 0};
    return {SecretStatus::failure, errno};
}

}  // namespace murmurelle
