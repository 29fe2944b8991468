/*
 * Holds the settings in memory as one JSON object, read from the file at construction. Lookups
 * never touch the disk, while set and remove both end by saving the whole object.
 */
#include "Murmurelle/Stores/UserDefaults.h"

#include "MurmurelleBase/JsonDecodingError.h"

namespace murmurelle {

namespace {

constexpr JsonFileEvents defaultsEvents{"defaults_load_corrupt_reset", "defaults_encode_failed",
                                        "defaults_write_failed", "defaults_corrupt_set_aside",
                                        "defaults_load_unreadable"};

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path fileURL, Clock& clock)
    : file_(std::move(fileURL), defaultsEvents, clock) {
    file_.load([this](const nlohmann::json& json) {
        // Checked before the assignment, so values_ stays an object, as the key lookups need; a
        // file whose root is an array is refused.
        if (!json.is_object())
            throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, "Expected to decode a dictionary.");
        values_ = json;
    });
}

const nlohmann::json* UserDefaults::value(std::string_view key) const {
    MURMURELLE_CHECK_THREAD(thread_);
    const auto found = values_.find(key);
    // The pointer leads into values_, so it must not be kept across a remove of the same key.
    return found == values_.end() ? nullptr : &*found;
}

void UserDefaults::set(std::string_view key, nlohmann::json value) {
    MURMURELLE_CHECK_THREAD(thread_);
    values_[std::string(key)] = std::move(value);
    file_.save(values_);
}

void UserDefaults::remove(std::string_view key) {
    MURMURELLE_CHECK_THREAD(thread_);
    values_.erase(std::string(key));
    file_.save(values_);
}

}  // namespace murmurelle
