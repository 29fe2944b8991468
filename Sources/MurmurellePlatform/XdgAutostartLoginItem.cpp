#include "MurmurellePlatform/XdgAutostartLoginItem.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace murmurelle {
namespace {

// The Exec key's quoting: the whole path in double quotes, with the four characters the desktop-entry
// format reserves inside quotes escaped by a backslash, then every backslash doubled once more for the
// string-value escaping of the key file.
std::string quotedExec(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '\\')
            quoted += "\\\\\\";
        else if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

bool existsAtAll(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

// What the session does with the entry: "Hidden=true" deletes it, and the desktops' own switch turns it off.
bool entryIsSwitchedOff(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
    }
    return false;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path executable)
    : folder_(std::move(autostartFolder)), entry_(folder_ / entryFileName), executable_(std::move(executable)) {}

std::string XdgAutostartLoginItem::entryText(const std::filesystem::path& executable) {
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=Murmurelle\n"
         << "Exec=" << quotedExec(executable.string()) << "\n"
         << "NoDisplay=true\n"
         << "X-GNOME-Autostart-enabled=true\n";
    return text.str();
}

LoginItemStatus XdgAutostartLoginItem::status() {
    if (!isRegularFile(entry_) || entryIsSwitchedOff(entry_)) return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

bool XdgAutostartLoginItem::registerItem() {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) return false;
    if (existsAtAll(entry_) && !isRegularFile(entry_)) return false;
    // A line break or another control character would end the Exec line and start keys of its own.
    for (unsigned char c : executable_.string())
        if (c < 0x20 || c == 0x7f) return false;

    const auto temporary = folder_ / (std::string(".") + entryFileName + ".tmp");
    std::filesystem::remove(temporary, error);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string text = entryText(executable_);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == text.size() && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!complete || !closed) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, entry_, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

bool XdgAutostartLoginItem::unregisterItem() {
    if (!existsAtAll(entry_)) return true;
    if (!isRegularFile(entry_)) return false;
    std::error_code error;
    std::filesystem::remove(entry_, error);
    return !error;
}

}  // namespace murmurelle
