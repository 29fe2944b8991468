/*
 * Finds which of the program's folders cannot be written by asking the system about permissions,
 * creating nothing, then words the result for the user.
 */
#include "Murmurelle/HomeAccess.h"

#include <unistd.h>

namespace murmurelle {

namespace fs = std::filesystem;

// A missing folder is as writable as the nearest folder above it that exists, where it would be made.
static bool canWriteInto(fs::path folder) {
    std::error_code error;
    // With an error code, a folder that cannot be examined counts as missing instead of throwing.
    // If .config/Murmurelle and .config are both missing, the home folder is tested.
    while (!folder.empty() && !fs::exists(folder, error)) {
        // The root is its own parent: without this test the climb would never end.
        if (folder == folder.parent_path()) return false;
        folder = folder.parent_path();
    }
    // Making an entry in a folder takes both write and search permission.
    return !folder.empty() && fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::vector<fs::path> HomeAccess::unwritableFolders(const Folders& folders) {
    std::vector<fs::path> unwritable;
    for (const fs::path& folder :
         {folders.configHome() / "Murmurelle", folders.applicationSupport(), folders.stateHome() / "Murmurelle"})
        if (!canWriteInto(folder)) unwritable.push_back(folder);
    return unwritable;
}

std::string HomeAccess::message(const std::vector<fs::path>& unwritable) {
    if (unwritable.empty()) return {};
    std::string names;
    for (const auto& folder : unwritable) names += (names.empty() ? "" : ", ") + folder.string();
    return "Murmurelle ne peut rien écrire dans " + names +
           " (dossier personnel en lecture seule ?) : ni les réglages, ni l'historique, ni le journal de cette "
           "session ne seront gardés. Ce qui s'y trouve déjà reste tel quel.";
}

}  // namespace murmurelle
