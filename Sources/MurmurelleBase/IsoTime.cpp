/*
 * Formats a wall time as UTC text in a local buffer; gmtime_r fills the caller's tm, not shared
 * storage.
 */
#include "MurmurelleBase/IsoTime.h"

#include <ctime>

namespace murmurelle {

std::string isoSecondsUtc(WallTime time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

}  // namespace murmurelle
