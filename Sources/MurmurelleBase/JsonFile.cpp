#include "MurmurelleBase/JsonFile.h"

#include "MurmurelleBase/Folders.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace murmurelle {

namespace fs = std::filesystem;

FileRead readRegularFile(const fs::path& path) {
    // Non-blocking, so that a pipe put in the file's place cannot hold the caller until a writer comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Nothing there, a link to nothing, or a file where a folder of the path should be.
        if (errno == ENOENT || errno == ENOTDIR) return {JsonFileStatus::missing, {}};
        return {JsonFileStatus::unreadable, {}};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {JsonFileStatus::unreadable, {}};
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return {JsonFileStatus::unreadable, {}};
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {JsonFileStatus::loaded, std::move(bytes)};
}

JsonFileRead readJsonFile(const fs::path& path) {
    FileRead read = readRegularFile(path);
    if (read.status != JsonFileStatus::loaded) return {read.status, {}};
    auto value = nlohmann::json::parse(read.bytes, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return {JsonFileStatus::undecodable, {}};
    return {JsonFileStatus::loaded, std::move(value)};
}

fs::path linkTarget(const fs::path& path) {
    fs::path current = path;
    // The kernel's own limit on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error))) return current;
        const fs::path target = fs::read_symlink(current, error);
        if (error) return {};
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return {};
}

static bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool writeFileAtomically(const fs::path& path, std::string_view bytes, unsigned mode) {
    // Renaming over a link would replace the link itself, and the file it points at (kept elsewhere by
    // a dotfile manager, say) would never see the change.
    const fs::path target = linkTarget(path);
    if (target.empty()) return false;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (!createPrivateFolders(folder)) return false;
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename is durable only once the folder itself is on disk.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool writeJsonFileAtomically(const fs::path& path, const nlohmann::json& value) {
    std::string text;
    try {
        // nlohmann::json keeps object keys sorted; ensure_ascii off keeps French text readable.
        text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    text.push_back('\n');
    return writeFileAtomically(path, text);
}

std::optional<fs::path> moveAside(const fs::path& path, WallTime now, std::string_view tag) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    fs::path target = path;
    target += "." + std::string(tag) + "-" + stamp;
    std::error_code error;
    for (int n = 1; fs::exists(fs::symlink_status(target, error)); ++n) {
        target = path;
        target += "." + std::string(tag) + "-" + stamp + "-" + std::to_string(n);
    }
    fs::rename(path, target, error);
    if (error) return std::nullopt;
    return target;
}

}  // namespace murmurelle
