#pragma once

#include <QWidget>

#include <filesystem>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;

namespace murmurelle {

class DesktopSettings;

// The last preferences tab: the program, its version, its privacy promises, the way out of doubled
// suggestions, and the event log in the file manager.
class AboutTab final : public QWidget {
public:
    // `logFile`: the event log the program writes.
    AboutTab(DesktopSettings& desktop, std::filesystem::path logFile, QWidget* parent = nullptr);

    // The version this build was given, or "dev" when it was given none.
    static std::string version(std::string_view built = builtVersion());
    static std::string_view builtVersion();

    QPushButton& keyboardButton() { return *keyboardButton_; }
    QPushButton& logButton() { return *logButton_; }
    const QLabel& versionLabel() const { return *versionLabel_; }
    const QLabel& settingsHint() const { return *settingsHint_; }

private:
    DesktopSettings& desktop_;
    std::filesystem::path logFile_;
    QLabel* versionLabel_ = nullptr;
    QLabel* settingsHint_ = nullptr;
    QPushButton* keyboardButton_ = nullptr;
    QPushButton* logButton_ = nullptr;
};

}  // namespace murmurelle
