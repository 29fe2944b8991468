#pragma once

#include "MurmurelleBase/Environment.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace murmurelle {

// Appends to a debug trace that only this user may read: created with mode 0600, never through a
// symbolic link, and only when the file is a regular file owned by this user. False when refused.
bool appendToPrivateFile(const std::filesystem::path& path, std::string_view bytes);

// The folder where debug traces may go: $XDG_RUNTIME_DIR when it is a folder of this user's that
// nobody else can enter, else "murmurelle-<uid>" under `scratch`, created with mode 0700 and checked
// the same way. Nothing when neither passes: the traces are then not written at all.
std::optional<std::filesystem::path> privateTraceFolder(const Environment& environment,
                                                        const std::filesystem::path& scratch = "/tmp");

}  // namespace murmurelle
