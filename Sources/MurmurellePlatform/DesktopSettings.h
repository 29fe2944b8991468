#pragma once

#include <filesystem>

namespace murmurelle {

// The pages of the desktop's own settings that the windows send the user to.
enum class SettingsPane { accessibility, inputMonitoring, screenRecording, keyboard };

// What the desktop offers beyond our windows: its settings pages and its file manager. Main thread.
class DesktopSettings {
public:
    virtual ~DesktopSettings() = default;
    // Shows that page of the desktop's settings; false when the desktop has no such page to open, and
    // the caller then tells the user where to look instead.
    virtual bool openPane(SettingsPane pane) = 0;
    // Shows the file in the desktop's file manager (its folder at least); false when nothing could be shown.
    virtual bool revealFile(const std::filesystem::path& file) = 0;
};

}  // namespace murmurelle
