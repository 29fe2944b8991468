#pragma once

#include "MurmurelleBase/Clock.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace murmurelle {

// `missing`: nothing there, or a link to nothing. `unreadable`: something is there that cannot be read
// as a file (no permission, a folder, a pipe, a loop of links); it may hold the user's data, so a caller
// never writes over it. `undecodable`: read, but not JSON, or JSON nested deeper than `maxJsonDepth`.
// `tooLarge`: a regular file longer than the reader takes; nothing of it was read, and like an
// undecodable file it is no file of ours as it stands.
enum class JsonFileStatus { loaded, missing, unreadable, undecodable, tooLarge };

struct FileRead {
    JsonFileStatus status = JsonFileStatus::missing;  // never undecodable
    std::string bytes;                                // set only when loaded
};

// The most a file read whole may hold: every file the program reads this way is a few kilobytes, and
// one of gigabytes would be held in memory whole, then once more as JSON.
inline constexpr std::uintmax_t maxWholeFileBytes = 16u << 20;

// Reads a whole regular file, through symbolic links, when it holds at most `maxBytes`. Never blocks on
// a pipe and never throws.
FileRead readRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes = maxWholeFileBytes);

// The deepest nesting of arrays and objects a file of ours may hold. The JSON writer recurses once per
// level, so a value nested far deeper (an unknown key kept from a hostile file) would overflow the stack
// when it is written back.
inline constexpr int maxJsonDepth = 64;

// The JSON value of `bytes`; discarded (`is_discarded()`) when they are not JSON or nest deeper than
// `maxJsonDepth`. Never throws.
nlohmann::json parseJson(std::string_view bytes);

struct JsonFileRead {
    JsonFileStatus status = JsonFileStatus::missing;
    nlohmann::json value;  // set only when loaded
};

JsonFileRead readJsonFile(const std::filesystem::path& path);

// Writes pretty-printed JSON with sorted keys to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so a reader sees the old file or the new one, never half of one. A symbolic
// link at `path` is written through: its target is replaced and the link stays. Missing folders are
// created private (0700), as the new file is (0600). False when any step fails; the old file is then
// untouched.
bool writeJsonFileAtomically(const std::filesystem::path& path, const nlohmann::json& value);

// Writes bytes the same way (temporary file, fsync, rename). `mode` applies to the new file.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

// What an unmarked temporary of an older version holds: the start of a JSON document, or any bytes.
enum class StaleContent { json, any };

// Removes the temporary files that writes of `path` left beside it ("." + name + ".murmurelle-tmp-"
// and six letters and digits), which a process killed between its write and its rename never takes
// back; and those older versions named "." + name + ".XXXXXX" when nothing else would be named so (see
// the source). A file of the user's that merely starts alike stays. Called when a file is first read,
// while no write of it can be under way.
void removeStaleTemporaries(const std::filesystem::path& path, StaleContent content = StaleContent::json);

// What a symbolic link at `path` finally points at (`path` itself when it is no link), so that a
// replacement lands on the file the user linked rather than on the link. Empty for a loop of links.
std::filesystem::path linkTarget(const std::filesystem::path& path);

// Renames a damaged file to "<name>.corrupt-<UTC stamp>" beside it, so it is never silently overwritten.
// Returns the new path, or nothing when the rename failed.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, WallTime now,
                                               std::string_view tag = "corrupt");

}  // namespace murmurelle
