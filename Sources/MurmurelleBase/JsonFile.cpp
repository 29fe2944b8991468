#include "MurmurelleBase/JsonFile.h"

#include "MurmurelleBase/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

namespace murmurelle {

namespace fs = std::filesystem;

FileRead readRegularFile(const fs::path& path, std::uintmax_t maxBytes) {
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
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return {JsonFileStatus::tooLarge, {}};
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
        // The file may grow while it is read.
        if (bytes.size() > maxBytes) {
            ::close(fd);
            return {JsonFileStatus::tooLarge, {}};
        }
    }
    ::close(fd);
    return {JsonFileStatus::loaded, std::move(bytes)};
}

// Counted on the text before it is parsed: the parser itself takes any depth, and what it builds is what
// would overflow later.
static bool nestsDeeperThan(std::string_view bytes, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

nlohmann::json parseJson(std::string_view bytes) {
    if (nestsDeeperThan(bytes, maxJsonDepth)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
}

JsonFileRead readJsonFile(const fs::path& path) {
    FileRead read = readRegularFile(path);
    if (read.status != JsonFileStatus::loaded) return {read.status, {}};
    auto value = parseJson(read.bytes);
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

static std::string temporaryPrefix(const fs::path& target) {
    return "." + target.filename().string() + ".";
}

// The mark of this program's temporaries, between the name and mkstemp's six letters and digits: no
// user names a copy of a file so.
static constexpr std::string_view temporaryMark = "murmurelle-tmp-";

static bool isMkstempSuffix(std::string_view suffix) {
    return suffix.size() == 6 &&
           std::all_of(suffix.begin(), suffix.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// A temporary named the way older versions named theirs, without the mark: only one that can be nothing
// else is taken for one. mkstemp's six characters almost always hold a capital letter, where a user's
// ".backup", ".old001" or ".bak000" does not; the file is the user's alone (mode 0600, one link), as a
// writer makes it; and it holds nothing yet or, for the JSON writers, the start of a JSON document.
static bool isOldStyleTemporary(const fs::path& path, std::string_view suffix, StaleContent content) {
    if (!isMkstempSuffix(suffix) ||
        std::none_of(suffix.begin(), suffix.end(), [](unsigned char c) { return std::isupper(c) != 0; }))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ours = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                (info.st_mode & 07777) == 0600 && info.st_nlink == 1;
    if (ours && content == StaleContent::json && info.st_size > 0) {
        char first[64];
        const ssize_t n = ::read(fd, first, sizeof first);
        const std::string_view start(first, n > 0 ? static_cast<std::size_t>(n) : 0);
        const auto begin = start.find_first_not_of(" \t\r\n");
        ours = begin != std::string_view::npos && (start[begin] == '{' || start[begin] == '[');
    }
    ::close(fd);
    return ours;
}

void removeStaleTemporaries(const fs::path& path, StaleContent content) {
    const fs::path target = linkTarget(path);
    if (target.empty() || target.filename().empty()) return;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string prefix = temporaryPrefix(target);
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        const bool marked = rest.starts_with(temporaryMark) && isMkstempSuffix(rest.substr(temporaryMark.size()));
        std::error_code ignored;
        if (!item.is_regular_file(ignored) || item.is_symlink(ignored)) continue;
        if (marked || isOldStyleTemporary(item.path(), rest, content)) fs::remove(item.path(), ignored);
    }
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
    std::string temporary = (folder / (temporaryPrefix(target) + std::string(temporaryMark) + "XXXXXX")).string();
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
