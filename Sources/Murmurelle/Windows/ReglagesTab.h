#pragma once

#include "Murmurelle/Windows/DesktopAccess.h"
#include "MurmurelleBase/Observable.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace murmurelle {

class LoginItemService;
class PreferencesStore;

// The general settings tab: the master switch, the global shortcuts, the Accessibility state with the
// ways to grant it, launch at login, and the ways back to the permissions. States are read when the tab
// is built, each time it is shown and on its buttons.
class ReglagesTab final : public QWidget {
public:
    ReglagesTab(PreferencesStore& store, DesktopAccess desktop, LoginItemService& loginItem,
                std::function<void()> onOpenOnboarding, QWidget* parent = nullptr);

    bool hasAccessibility() const { return hasAccessibility_; }
    bool launchAtLogin() const;
    // Reads the Accessibility state and the login item's status again.
    void refreshFromDesktop();
    void openAccessibilitySettings();

    // For tests and the shell.
    QCheckBox& enabledSwitch() { return *enabledSwitch_; }
    QCheckBox& launchSwitch() { return *launchSwitch_; }
    QPushButton& grantButton() { return *grantButton_; }
    QPushButton& badgeSettingsButton() { return *badgeSettingsButton_; }
    QPushButton& checkButton() { return *checkButton_; }
    QPushButton& reviewPermissionsButton() { return *reviewButton_; }
    QPushButton& systemSettingsButton() { return *systemSettingsButton_; }
    const QLabel& badgeText() const { return *badgeText_; }
    const QLabel& settingsHint() const { return *settingsHint_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildAccessibilityBadge();
    void setHasAccessibility(bool granted);
    void showLoginStatus();
    void userToggledLaunchAtLogin(bool on);

    PreferencesStore& store_;
    DesktopAccess desktop_;
    LoginItemService& loginItem_;
    std::function<void()> onOpenOnboarding_;
    bool hasAccessibility_ = false;

    QCheckBox* enabledSwitch_ = nullptr;
    QCheckBox* launchSwitch_ = nullptr;
    QLabel* badgeSymbol_ = nullptr;
    QLabel* badgeText_ = nullptr;
    QWidget* badgeButtons_ = nullptr;
    QPushButton* grantButton_ = nullptr;
    QPushButton* badgeSettingsButton_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QPushButton* reviewButton_ = nullptr;
    QPushButton* systemSettingsButton_ = nullptr;
    QLabel* settingsHint_ = nullptr;
    Subscription enabledObservation_;
};

}  // namespace murmurelle
