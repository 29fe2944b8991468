#pragma once

#include "MurmurellePlatform/DesktopSettings.h"

namespace murmurelle {

// The desktop's settings and file manager on a freedesktop session. The permissions of the windows have
// no settings page there (an X11 session grants them all, or leaves them to its accessibility
// settings), so no page is opened and the windows show where to look; a file is shown by opening its
// folder with the user's file manager.
class QtDesktopSettings final : public DesktopSettings {
public:
    bool openPane(SettingsPane pane) override;
    bool revealFile(const std::filesystem::path& file) override;
};

}  // namespace murmurelle
