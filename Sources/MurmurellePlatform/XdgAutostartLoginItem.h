#pragma once

#include "MurmurellePlatform/LoginItem.h"

#include <filesystem>
#include <string>

namespace murmurelle {

// The login item as a desktop entry in the XDG autostart folder ($XDG_CONFIG_HOME/autostart), which
// every freedesktop session reads at login. The entry's file name is fixed by the program, never taken
// from outside; the entry is written whole through a temporary file and renamed into place, and only a
// regular file of that name is ever replaced or removed (a link there is left alone and reported).
class XdgAutostartLoginItem final : public LoginItemService {
public:
    static constexpr const char* entryFileName = "murmurelle.desktop";

    // `executable`: the program the session starts, written quoted as the entry's Exec key.
    XdgAutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path executable);

    LoginItemStatus status() override;
    bool registerItem() override;
    bool unregisterItem() override;

    const std::filesystem::path& entryPath() const { return entry_; }
    // The contents written for `executable`.
    static std::string entryText(const std::filesystem::path& executable);

private:
    std::filesystem::path folder_;
    std::filesystem::path entry_;
    std::filesystem::path executable_;
};

}  // namespace murmurelle
