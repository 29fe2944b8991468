/*
 * Converts history entries to and from their stored forms: source names and seconds since 1970 for
 * the database, and JSON objects with stamps counted from 2001. entryFromJson() checks the fields,
 * shifts the stamp to 1970 and has wallTimeFromSecondsSince1970() bound and round it, while
 * toJson() makes the opposite shift. Source names are spelled only in toString(), which
 * fromString() searches, so both directions agree. The functions share no mutable state.
 */
#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace murmurelle {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of the legacy file's stamps.
static constexpr double epoch2001Offset = 978'307'200.0;

// These names are written to the database's source column, and query() compares with "prose";
// renaming one would change how existing rows read.
std::string_view toString(EntrySource source) {
    switch (source) {
        case EntrySource::prose: return "prose";
        case EntrySource::accept: return "accept";
    }
    return "accept";
}

template <>
std::optional<EntrySource> fromString<EntrySource>(std::string_view name) {
    for (auto source : {EntrySource::prose, EntrySource::accept})
        if (toString(source) == name) return source;
    return std::nullopt;
}

double secondsSince1970(WallTime time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Infinity and NaN become the 1970 epoch, since neither can be converted to an integer count.
WallTime wallTimeFromSecondsSince1970(double seconds) {
    if (!std::isfinite(seconds)) return WallTime{};
    // A stamp beyond what the clock's 64-bit count can hold (past the year 2262) would overflow in the
    // conversion; it is pinned to the last representable second instead.
    const double limit = std::floor(std::chrono::duration<double>(WallTime::duration::max()).count()) - 1.0;
    seconds = std::clamp(seconds, -limit, limit);
    // A double holds present-day seconds to about a quarter of a microsecond, so rounding to whole
    // microseconds brings back the same stamp after each round trip.
    const auto micros = std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(seconds));
    return WallTime(std::chrono::duration_cast<WallTime::duration>(micros));
}

nlohmann::ordered_json toJson(const TypingHistoryEntry& entry) {
    nlohmann::ordered_json object;
    // A stamp of 978307210 seconds since 1970 is written as 10.
    object["timestamp"] = secondsSince1970(entry.timestamp) - epoch2001Offset;
    object["contextBefore"] = entry.contextBefore;
    object["accepted"] = entry.accepted;
    if (entry.bundleID) object["bundleID"] = *entry.bundleID;
    if (entry.midWordContinuation) object["midWordContinuation"] = *entry.midWordContinuation;
    object["source"] = toString(entry.source);
    return object;
}

// Treats a null value like a missing key, so optional fields may be given either way.
static bool isAbsent(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null();
}

// One bad field refuses the whole entry, even an optional one: a numeric "bundleID" is not skipped
// but returns nothing.
std::optional<TypingHistoryEntry> entryFromJson(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto timestamp = object.find("timestamp");
    const auto context = object.find("contextBefore");
    const auto accepted = object.find("accepted");
    if (timestamp == object.end() || !timestamp->is_number()) return std::nullopt;
    if (context == object.end() || !context->is_string()) return std::nullopt;
    if (accepted == object.end() || !accepted->is_string()) return std::nullopt;

    TypingHistoryEntry entry;
    entry.timestamp = wallTimeFromSecondsSince1970(timestamp->get<double>() + epoch2001Offset);
    entry.contextBefore = context->get<std::string>();
    entry.accepted = accepted->get<std::string>();
    if (!isAbsent(object, "bundleID")) {
        const auto& value = object.at("bundleID");
        if (!value.is_string()) return std::nullopt;
        entry.bundleID = value.get<std::string>();
    }
    if (!isAbsent(object, "midWordContinuation")) {
        const auto& value = object.at("midWordContinuation");
        if (!value.is_boolean()) return std::nullopt;
        entry.midWordContinuation = value.get<bool>();
    }
    if (!isAbsent(object, "source")) {
        const auto& value = object.at("source");
        if (!value.is_string()) return std::nullopt;
        const auto source = fromString<EntrySource>(value.get<std::string>());
        if (!source) return std::nullopt;
        entry.source = *source;
    }
    return entry;
}

}  // namespace murmurelle
