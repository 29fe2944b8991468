/*
 * Guards one JSON file so that content which could not be used is not lost to a later save. A load
 * leaves its outcome in two flags: keptUnread_ makes each later save return at once, damaged_
 * makes the next save rename the old file first, and with neither set a save simply replaces the
 * file. So load has to run before the first save. The storedjson helpers fetch and check single
 * members for the decode callbacks; the JsonDecodingError they throw is what load turns into the
 * damaged state.
 */
#include "Murmurelle/Stores/GuardedJsonFile.h"

#include "MurmurelleBase/JsonDecodingError.h"
#include "MurmurelleBase/JsonFile.h"

#include <cmath>

namespace murmurelle {

namespace fs = std::filesystem;

GuardedJsonFile::GuardedJsonFile(fs::path fileURL, JsonFileEvents events, Clock& clock)
    : fileURL_(std::move(fileURL)), events_(events), clock_(clock) {}

bool GuardedJsonFile::load(const std::function<void(const nlohmann::json&)>& decode) {
    removeStaleTemporaries(fileURL_);
    const FileRead read = readRegularFile(fileURL_);
    if (read.status == JsonFileStatus::missing) return false;
    // A tooLarge file passes this test but is not parsed below either; it ends as damaged, so the
    // next save renames it instead of being blocked for the run.
    if (read.status != JsonFileStatus::loaded && read.status != JsonFileStatus::tooLarge) {
        // Replacing what we could not read would lose it for good: it may be the user's whole data,
        // made unreadable by a restore with the wrong owner or a mode set by hand.
        Log::warn(LogModule::ui, events_.loadUnreadable);
        keptUnread_ = true;
        return false;
    }
    try {
        if (read.status == JsonFileStatus::loaded) {
            const nlohmann::json value = parseJson(read.bytes);
            // A discarded value, the library's mark for text that does not parse, throws nothing;
            // it falls out of the try and ends in the same damaged state as a decode that throws.
            if (!value.is_discarded()) {
                decode(value);
                return true;
            }
        }
    } catch (const JsonDecodingError&) {
    } catch (const nlohmann::json::exception&) {
    }
    Log::warn(LogModule::ui, events_.loadCorruptReset);
    damaged_ = true;
    return false;
}

void GuardedJsonFile::save(const nlohmann::json& value) {
    if (keptUnread_) return;
    std::string text;
    try {
        // The strict handler throws on a string that is not valid UTF-8. The text is complete
        // before the disk is touched, so a failure here leaves the old file and damaged_ as they
        // were.
        text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        Log::error(LogModule::ui, events_.encodeFailed);
        return;
    }
    text.push_back('\n');
    if (damaged_) {
        std::error_code error;
        // The damaged file itself goes aside, not a link to it, so the write that follows still
        // lands where the link points.
        const fs::path damaged = linkTarget(fileURL_);
        // If the damaged file has gone since the load there is nothing to rename, and the write
        // goes ahead.
        if (!damaged.empty() && fs::exists(fs::symlink_status(damaged, error))) {
            if (!moveAside(damaged, clock_.wallNow())) {
                // Writing now would destroy the only copy of what the user had.
                Log::error(LogModule::ui, events_.writeFailed);
                // damaged_ stays true, so the next save tries the rename again before writing.
                return;
            }
            Log::info(LogModule::ui, events_.setAside);
        }
        // Cleared after one rename; otherwise each later save would set aside the good file
        // written before it.
        damaged_ = false;
    }
    if (!writeFileAtomically(fileURL_, text)) Log::error(LogModule::ui, events_.writeFailed);
}

namespace storedjson {

// The reference points into `object`, so it is valid only as long as that value lives unchanged.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, "Expected to decode a dictionary.");
    const auto found = object.find(key);
    if (found == object.end())
        throw JsonDecodingError(JsonDecodingError::Kind::keyNotFound,
                                std::string("No value associated with key ") + key + ".");
    return *found;
}

const nlohmann::json& arrayMember(const nlohmann::json& object, const char* key) {
    const auto& value = member(object, key);
    if (!value.is_array())
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, std::string("Expected an array at ") + key);
    return value;
}

std::string stringMember(const nlohmann::json& object, const char* key) {
    const auto& value = member(object, key);
    if (!value.is_string())
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, std::string("Expected a string at ") + key);
    return value.get<std::string>();
}

std::int64_t integerMember(const nlohmann::json& object, const char* key) {
    const auto& value = member(object, key);
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 3.0 passes and gives 3, while 3.5 fails the trunc test. The bound lies just under 2^63,
        // about 9.22e18, from where the cast would be undefined.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e18)
            return static_cast<std::int64_t>(number);
    }
    throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, std::string("Expected an integer at ") + key);
}

double numberMember(const nlohmann::json& object, const char* key) {
    const auto& value = member(object, key);
    if (!value.is_number())
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, std::string("Expected a number at ") + key);
    return value.get<double>();
}

Uuid uuidMember(const nlohmann::json& object, const char* key) {
    const auto id = Uuid::fromString(stringMember(object, key));
    if (!id)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted,
                                "Attempted to decode UUID from invalid UUID string.");
    return *id;
}

void requireVersion(const nlohmann::json& file) {
    (void)integerMember(file, "version");
}

nlohmann::json withVersion(nlohmann::json members) {
    // Replaces a "version" already among the members, so the result carries 1 in either case.
    members["version"] = 1;
    return members;
}

}  // namespace storedjson

}  // namespace murmurelle
