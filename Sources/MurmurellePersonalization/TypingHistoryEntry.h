#pragma once

#include "MurmurelleBase/Clock.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// Where a history text came from.
enum class EntrySource { prose, accept };

std::string_view toString(EntrySource source);
template <class E>
std::optional<E> fromString(std::string_view name);
template <>
std::optional<EntrySource> fromString<EntrySource>(std::string_view name);

// One text of the personal typing history: what the user accepted or typed, what preceded it, where
// and when. Stamps keep whole microseconds: that is what survives the database and the JSON form.
struct TypingHistoryEntry {
    WallTime timestamp;
    std::string contextBefore;
    std::string accepted;
    std::optional<std::string> bundleID;
    std::optional<bool> midWordContinuation;
    EntrySource source = EntrySource::accept;

    bool operator==(const TypingHistoryEntry&) const = default;
};

// The JSON object of one entry, keys in field order, "timestamp" in seconds since 2001-01-01 UTC (the
// form of the legacy history file). Absent optionals are left out.
nlohmann::ordered_json toJson(const TypingHistoryEntry& entry);
// Nothing when a required key is missing, a value has the wrong type, or "source" is neither "prose"
// nor "accept". An absent or null "source" reads as `accept`.
std::optional<TypingHistoryEntry> entryFromJson(const nlohmann::json& object);

// Seconds since 1970-01-01 UTC and back, rounded to the microsecond.
double secondsSince1970(WallTime time);
WallTime wallTimeFromSecondsSince1970(double seconds);

}  // namespace murmurelle
