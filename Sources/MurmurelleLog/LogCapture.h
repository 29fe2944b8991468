#pragma once

#include "MurmurelleLog/LogEntry.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace murmurelle {

// Records, while it lives, every event logged in the process, on the caller's thread and at once:
// the way tests read the events a component logs. Lines still go to the file as usual.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> entries() const;
    // Each event with the moment it was logged, on a clock finer than the line's own milliseconds: the
    // way a benchmark times what happens between two events, on whichever threads they were logged.
    struct Timed {
        LogEntry entry;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Timed> timedEntries() const;
    std::size_t count(std::string_view event) const;
    bool contains(std::string_view event) const { return count(event) > 0; }
    // The count carried by the last event of that name, if any such event carried one.
    std::optional<std::int64_t> lastCount(std::string_view event) const;
    void clear();

    // Called by Log for every event.
    static void record(const LogEntry& entry);

private:
    mutable std::mutex mutex_;
    std::vector<Timed> entries_;
};

}  // namespace murmurelle
