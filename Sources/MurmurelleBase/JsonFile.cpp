#include "MurmurelleBase/JsonFile.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace murmurelle {

namespace fs = std::filesystem;

JsonFileRead readJsonFile(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return {JsonFileStatus::missing, {}};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {JsonFileStatus::unreadable, {}};
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto value = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return {JsonFileStatus::unreadable, {}};
    return {JsonFileStatus::loaded, std::move(value)};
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
    std::error_code error;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    fs::create_directories(folder, error);
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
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
