#include "MurmurelleLog/LogWriter.h"

#include "MurmurelleBase/Folders.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <ctime>

namespace murmurelle {

namespace fs = std::filesystem;

LogWriter& LogWriter::shared() {
    // Never destroyed: lines may be logged from other threads until the process ends.
    static LogWriter* writer = new LogWriter(Folders(Environment::process()).logFile());
    return *writer;
}

LogWriter::LogWriter(fs::path logFile) : logFile_(std::move(logFile)), queue_("dev.tessaravin.Murmurelle.log") {
    createPrivateFolders(logFile_.parent_path());
}

std::string LogWriter::timestamp(WallTime time) {
    const auto since = time.time_since_epoch();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    auto seconds = millis / 1000;
    auto fraction = millis % 1000;
    if (fraction < 0) {  // before 1970: keep the fraction positive
        fraction += 1000;
        seconds -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(fraction));
    return buffer;
}

void LogWriter::append(LogEntry entry) {
    queue_.post([this, entry = std::move(entry)] { writeLine(entry); });
}

void LogWriter::rotateIfNeeded() {
    std::error_code error;
    const auto size = fs::file_size(logFile_, error);
    if (error || size < maxBytes) return;
    auto numbered = [this](int i) {
        fs::path p = logFile_;
        p += "." + std::to_string(i);
        return p;
    };
    // Oldest first: .2 -> .3, .1 -> .2, then the log itself -> .1; each step ignores its failure.
    for (int i = backups - 1; i >= 1; --i) {
        fs::remove(numbered(i + 1), error);
        fs::rename(numbered(i), numbered(i + 1), error);
    }
    fs::remove(numbered(1), error);
    fs::rename(logFile_, numbered(1), error);
}

void LogWriter::writeLine(const LogEntry& entry) {
    std::string line = encodeLogEntry(entry);
    line.push_back('\n');
    rotateIfNeeded();
    // Non-blocking: a pipe with no reader in the log's place would otherwise hold this queue for good.
    const int fd = ::open(logFile_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;  // the line is lost, as any line that cannot be written
    // One write call keeps the line whole even if another process appends to the same file.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace murmurelle
