#pragma once

#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Windows/SettingBindings.h"
#include "MurmurelleBase/Lifetime.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace murmurelle {
class DesktopSettings;
}

namespace murmurelle::windows {

// What the windows need of the Screen Recording permission and of the desktop's settings panes. The
// composition root wires them to the capture service and the desktop.
struct ScreenRecordingAccess {
    // Whether capture is allowed, asked at once and without a prompt.
    std::function<bool()> hasPermission;
    // Asks the system for the permission; `done` runs on the main thread once it has answered.
    std::function<void(std::function<void()> done)> forcePermissionPrompt;
    // The desktop's settings, for their Screen Recording page; none opens nothing.
    DesktopSettings* settings = nullptr;
};

// Context: whether context is used at all, whether the screen is read (with the state of its
// permission), and the languages the screen text is recognised in.
class EnrichmentTab : public QWidget {
public:
    EnrichmentTab(PreferencesStore& store, std::function<void(bool)> onCaptureToggle, ScreenRecordingAccess access,
                  bool hasScreenRecordingPermission, QWidget* parent = nullptr);

    // Where the desktop has no such page, the tab says where to look instead.
    void openScreenRecordingSettings();

    bool hasScreenRecordingPermission() const { return hasPermission_; }
    QCheckBox& enrichmentSwitch() const { return *enrichment_; }
    QCheckBox& captureSwitch() const { return *capture_; }
    QCheckBox& languageSwitch(int index) const { return *languages_[index]; }
    QWidget& permissionBadge() const { return *badge_; }
    QLabel& permissionText() const { return *badgeText_; }
    QPushButton& allowButton() const { return *allow_; }
    QPushButton& openSettingsButton() const { return *openSettings_; }
    QPushButton& checkButton() const { return *check_; }
    QLabel& settingsHint() const { return *settingsHint_; }

private:
    void readPermission();
    void redrawBadge();
    void showEvent(QShowEvent* event) override;

    PreferencesStore& store_;
    std::function<void(bool)> onCaptureToggle_;
    ScreenRecordingAccess access_;
    bool hasPermission_;
    SettingBindings bindings_;
    QCheckBox* enrichment_;
    QCheckBox* capture_;
    QCheckBox* languages_[3];
    QWidget* badge_;
    QLabel* badgeSymbol_;
    QLabel* badgeText_;
    QWidget* badgeButtons_;
    QPushButton* allow_;
    QPushButton* openSettings_;
    QPushButton* check_;
    QLabel* settingsHint_;
    Lifetime lifetime_;  // last: a permission answer that comes after the tab is gone is dropped
};

}  // namespace murmurelle::windows
