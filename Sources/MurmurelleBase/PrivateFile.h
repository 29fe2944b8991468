#pragma once

#include <filesystem>
#include <string_view>

namespace murmurelle {

// Appends to a debug trace that only this user may read: created with mode 0600, never through a
// symbolic link, and only when the file is a regular file owned by this user. False when refused.
bool appendToPrivateFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace murmurelle
