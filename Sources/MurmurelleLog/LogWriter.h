#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleLog/LogEntry.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace murmurelle {

// Appends lines to the log file on its own serial queue, rotating the file before a write once it
// reaches `maxBytes`. Private to the log module (tests include it to aim a writer at a folder).
class LogWriter {
public:
    static constexpr std::uintmax_t maxBytes = 1'000'000;
    static constexpr int backups = 3;

    // The process-wide writer, created on first use at the log path of the user's state folder.
    static LogWriter& shared();

    explicit LogWriter(std::filesystem::path logFile);

    // "2026-03-01T09:41:07.052Z": UTC, exactly three digits of milliseconds.
    static std::string timestamp(WallTime time);

    void append(LogEntry entry);
    // Blocks until every line appended before the call is written.
    void drain() { queue_.drain(); }
    const std::filesystem::path& logFile() const { return logFile_; }
    const std::string& queueLabel() const { return queue_.label(); }

private:
    void writeLine(const LogEntry& entry);
    void rotateIfNeeded();

    const std::filesystem::path logFile_;
    SerialQueue queue_;  // last: its thread joins before the members above go
};

}  // namespace murmurelle
