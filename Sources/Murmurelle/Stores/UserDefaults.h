#pragma once

#include "Murmurelle/Stores/GuardedJsonFile.h"
#include "MurmurelleBase/ThreadChecker.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string_view>

namespace murmurelle {

// The user's settings as one typed JSON object in "defaults.json": booleans stay booleans and text
// stays text, so a value of the wrong type can be told from a missing one. Every change is on disk
// when the call returns. Main thread only.
class UserDefaults {
public:
    UserDefaults(std::filesystem::path fileURL, Clock& clock);

    // Nothing when the key has no value.
    const nlohmann::json* value(std::string_view key) const;
    bool contains(std::string_view key) const { return value(key) != nullptr; }
    void set(std::string_view key, nlohmann::json value);
    void remove(std::string_view key);

    const std::filesystem::path& fileURL() const { return file_.fileURL(); }

private:
    GuardedJsonFile file_;
    nlohmann::json values_ = nlohmann::json::object();
    ThreadChecker thread_;
};

}  // namespace murmurelle
