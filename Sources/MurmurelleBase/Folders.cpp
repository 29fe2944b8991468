/*
 * Builds the program's paths from environment variables, with fallbacks under the home folder, and
 * adds two helpers that consult the file system: one creates private folders, the other tests
 * whether a path lies inside a folder. The path methods only join names, so a path they return may
 * not exist yet.
 */
#include "MurmurelleBase/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace murmurelle {

namespace fs = std::filesystem;

// An unset or empty HOME leads to the user's password entry, and a missing entry to /tmp, so the
// result is never absent.
fs::path Folders::home() const {
    if (auto home = environment_.get("HOME"); home && !home->empty()) return fs::path(*home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return fs::path(entry->pw_dir);
    return fs::path("/tmp");
}

fs::path Folders::fromVariable(std::string_view name, std::string_view fallbackUnderHome) const {
    // XDG base directories ignore relative values.
    if (auto value = environment_.get(name); value && !value->empty() && fs::path(*value).is_absolute())
        return fs::path(*value);
    return home() / fallbackUnderHome;
}

fs::path Folders::dataHome() const {
    return fromVariable("XDG_DATA_HOME", ".local/share");
}
fs::path Folders::stateHome() const {
    return fromVariable("XDG_STATE_HOME", ".local/state");
}
fs::path Folders::configHome() const {
    return fromVariable("XDG_CONFIG_HOME", ".config");
}

fs::path Folders::applicationSupport() const {
    return dataHome() / "Murmurelle";
}
fs::path Folders::modelsFolder() const {
    return applicationSupport() / "Models";
}

fs::path Folders::siblingApplicationSupport(std::string_view applicationName) const {
    return dataHome() / applicationName;
}

fs::path Folders::logFile() const {
    return stateHome() / "Murmurelle" / "Murmurelle.log";
}
fs::path Folders::defaultsFile() const {
    return configHome() / "Murmurelle" / "defaults.json";
}

bool createPrivateFolders(const fs::path& folder) {
    std::error_code error;
    if (folder.empty()) return false;
    if (fs::is_directory(folder, error)) return true;
    const fs::path parent = folder.parent_path();
    // mkdir makes one level only, so the parents come first. The recursion ends at a folder that
    // exists, at an empty parent or at the root, which is its own parent.
    if (!parent.empty() && parent != folder && !createPrivateFolders(parent)) return false;
    // EEXIST is accepted because another process may create the folder after the test above; the
    // final check still rejects a plain file of that name.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return fs::is_directory(folder, error);
}

bool isInsideFolder(const fs::path& candidate, const fs::path& folder) {
    std::error_code error;
    // Symbolic links are resolved in the part of the path that exists; the rest is only
    // normalised, so a file not yet created can be tested too.
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, error), error);
    if (error) return false;
    const fs::path target = fs::weakly_canonical(fs::absolute(candidate, error), error);
    if (error) return false;
    auto b = base.begin();
    auto t = target.begin();
    // Whole components are compared, not characters: /a/bc is not inside /a/b. The folder itself
    // leaves no component over and counts as outside.
    for (; b != base.end(); ++b, ++t) {
        if (t == target.end() || *b != *t) return false;
    }
    return t != target.end();
}

}  // namespace murmurelle
