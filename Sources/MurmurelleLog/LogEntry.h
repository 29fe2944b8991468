#pragma once

#include "MurmurelleLog/Log.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmurelle {

// One line of the log, before encoding.
struct LogEntry {
    std::string ts;
    LogLevel level = LogLevel::info;
    LogModule module = LogModule::log;
    std::string event;
    std::optional<std::int64_t> count;

    bool operator==(const LogEntry&) const = default;
};

// The compact JSON object of one line, keys in the order ts, level, module, event, count; the count
// key is left out when there is no count. Without the line feed.
std::string encodeLogEntry(const LogEntry& entry);

}  // namespace murmurelle
