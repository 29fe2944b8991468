#pragma once

#include "MurmurelleBase/Environment.h"

#include <filesystem>
#include <string_view>

namespace murmurelle {

// Where the program keeps its files, following the XDG base directories. Every call reads the
// environment again, so tests that point HOME or XDG_* elsewhere are followed at once.
class Folders {
public:
    explicit Folders(const Environment& environment) : environment_(environment) {}

    std::filesystem::path home() const;
    std::filesystem::path dataHome() const;    // $XDG_DATA_HOME, else ~/.local/share
    std::filesystem::path stateHome() const;   // $XDG_STATE_HOME, else ~/.local/state
    std::filesystem::path configHome() const;  // $XDG_CONFIG_HOME, else ~/.config

    // The application's own data: JSON stores, history database, models.
    std::filesystem::path applicationSupport() const;  // <data>/Murmurelle
    std::filesystem::path modelsFolder() const;        // <data>/Murmurelle/Models
    // The data folder of another application of the same family, looked up for model files.
    std::filesystem::path siblingApplicationSupport(std::string_view applicationName) const;
    std::filesystem::path logFile() const;       // <state>/Murmurelle/Murmurelle.log
    std::filesystem::path defaultsFile() const;  // <config>/Murmurelle/defaults.json

private:
    std::filesystem::path fromVariable(std::string_view name, std::string_view fallbackUnderHome) const;
    const Environment& environment_;
};

// Creates `folder` and any missing folder above it with mode 0700, as the XDG base directories ask of
// the folders a program makes for itself; folders already there are left as they are. True when
// `folder` is a folder at the end.
bool createPrivateFolders(const std::filesystem::path& folder);

// True when `candidate`, once made absolute and normal, lies inside `folder`: the check a path built
// from outside input must pass before it is opened.
bool isInsideFolder(const std::filesystem::path& candidate, const std::filesystem::path& folder);

}  // namespace murmurelle
