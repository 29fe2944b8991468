#pragma once

#include "MurmurelleBase/Folders.h"

#include <filesystem>
#include <string>
#include <vector>

namespace murmurelle {

// The program's own folders (data, state, configuration) that it cannot write into: a home mounted
// read-only, folders whose modes keep the user out. The program then runs on what it could read and
// keeps nothing of the session, which the user is told once, on the terminal and in a notice.
struct HomeAccess {
    // Each folder that cannot be written, or cannot be made where it is missing.
    static std::vector<std::filesystem::path> unwritableFolders(const Folders& folders);
    // What the terminal and the notice say; empty when every folder can be written.
    static std::string message(const std::vector<std::filesystem::path>& unwritable);
};

}  // namespace murmurelle
