/*
 * Builds two pieces of a trace line as independent strings, with no state between calls.
 */
#include "MurmurelleBase/TraceText.h"

#include <cstdio>
#include <ctime>

namespace murmurelle {

std::string traceTimestamp(WallTime time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // A four-digit year takes 20 characters and the terminator.
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

std::string debugQuoted(std::string_view text) {
    std::string out = "\"";
    // Read as unsigned, UTF-8 bytes from 0x80 up don't fall below 0x20, so they pass through
    // unchanged.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += {'\\', char(c)};
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            char escape[12];
            std::snprintf(escape, sizeof escape, "\\u{%X}", unsigned(c));
            out += escape;
        } else
            out += char(c);
    }
    return out + "\"";
}

}  // namespace murmurelle
