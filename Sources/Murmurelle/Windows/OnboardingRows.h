#pragma once

#include "Murmurelle/Windows/WindowStyle.h"
#include "MurmurelleCore/DownloadableModel.h"
#include "MurmurellePlatform/DesktopSettings.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace murmurelle {

class ModelDownloadManager;

// One permission of the onboarding: what it is for, whether it is granted, an optional action that asks
// for it, and the way to the desktop's page for it.
class PermissionRow final : public QWidget {
public:
    struct Spec {
        QString title;
        QString description;
        SettingsPane pane;
        bool optional = false;
        QString actionTitle;  // no action button when empty
        std::function<void()> action;
        std::function<bool()> isGranted;
    };
    PermissionRow(Spec spec, DesktopSettings& settings, QWidget* parent = nullptr);

    void refresh();
    bool granted() const { return granted_; }
    bool optional() const { return optional_; }

    const QLabel& statusLabel() const { return *statusLabel_; }
    QPushButton* actionButton() { return actionButton_; }
    QPushButton& settingsButton() { return *settingsButton_; }
    const QLabel& settingsHint() const { return *settingsHint_; }

private:
    bool granted_ = false;
    bool optional_;
    std::function<bool()> isGranted_;
    QLabel* statusLabel_ = nullptr;
    QPushButton* actionButton_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    QLabel* settingsHint_ = nullptr;
};

// One model file of the onboarding: installed, absent, downloading or failed, with the button that
// fetches it.
class ModelRow final : public QWidget {
public:
    // `isReadyExternally` is asked before the download manager's status.
    ModelRow(QString title, QString description, DownloadableModel model, ModelDownloadManager& manager, bool optional,
             std::function<bool()> isReadyExternally, QWidget* parent = nullptr);

    void refresh();
    bool ready() const { return ready_; }

    const QLabel& statusLabel() const { return *statusLabel_; }
    QPushButton& actionButton() { return *actionButton_; }
    const QProgressBar& progress() const { return *progress_; }
    // Why the last transfer failed, when the user can do something about it; hidden otherwise.
    const QLabel& failureNote() const { return *failureNote_; }

private:
    void setReady();

    bool ready_ = false;
    DownloadableModel model_;
    ModelDownloadManager& manager_;
    bool optional_;
    std::function<bool()> isReadyExternally_;
    QLabel* statusLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* actionButton_ = nullptr;
    QLabel* failureNote_ = nullptr;
};

// The text of a status at the right of a row's title: in a faded ink, or in the accent when it asks
// for something.
void showStatus(QLabel& label, const QString& text, Ink ink);
void showAlert(QLabel& label, const QString& text);

}  // namespace murmurelle
