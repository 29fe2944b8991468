#pragma once

#include "MurmurelleBase/Clock.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace murmurelle {

enum class JsonFileStatus { loaded, missing, unreadable };

struct JsonFileRead {
    JsonFileStatus status = JsonFileStatus::missing;
    nlohmann::json value;  // set only when loaded
};

// Tells a file that is not there (the empty store) from one that is there but cannot be read or parsed
// (the empty store plus a warning, and the file moved aside by the caller).
JsonFileRead readJsonFile(const std::filesystem::path& path);

// Writes pretty-printed JSON with sorted keys to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so a reader sees the old file or the new one, never half of one. Creates the
// folder when needed. False when any step fails; the old file is then untouched.
bool writeJsonFileAtomically(const std::filesystem::path& path, const nlohmann::json& value);

// Writes bytes the same way (temporary file, fsync, rename). `mode` applies to the new file.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Renames a damaged file to "<name>.corrupt-<UTC stamp>" beside it, so it is never silently overwritten.
// Returns the new path, or nothing when the rename failed.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, WallTime now,
                                               std::string_view tag = "corrupt");

}  // namespace murmurelle
