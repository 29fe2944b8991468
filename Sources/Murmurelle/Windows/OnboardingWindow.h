#pragma once

#include "Murmurelle/Windows/DesktopAccess.h"
#include "Murmurelle/Windows/OnboardingRows.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurelleCore/DownloadableModel.h"

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace murmurelle {

class ModelDownloadManager;

// The first-run guide: the permissions and model files the program needs, each with its state and the
// action that makes it ready, and "Commencer à écrire" once everything required is. While it runs, the
// rows are read again every second, so grants made elsewhere and download progress show by themselves.
// Built whole by the constructor, shown by `show()`; the same object serves every later request.
class OnboardingWindow {
public:
    static constexpr std::chrono::seconds refreshInterval{1};

    // `ghostReady`: whether the suggestion model is ready (the caller's own test). `onGhostInstalled`
    // runs on the main thread each time a refresh finds the suggestion model ready after it was not.
    OnboardingWindow(DesktopAccess desktop, Executor& mainExecutor, ModelDownloadManager& modelDownloads,
                     std::optional<DownloadableModel> ghost, std::function<bool()> ghostReady,
                     std::optional<DownloadableModel> translation, std::function<void()> onGhostInstalled = {});
    ~OnboardingWindow();
    OnboardingWindow(const OnboardingWindow&) = delete;
    OnboardingWindow& operator=(const OnboardingWindow&) = delete;

    // Refreshes, brings the window to the front and (re)starts the refresh every second.
    void show();
    // The finish: stops the refresh and puts the window away. The title bar's close button only hides
    // the window; the refresh goes on until this or the next `show()`.
    void close();

    QWidget& window() { return *window_; }
    PermissionRow& accessibilityRow() { return *axRow_; }
    PermissionRow& inputMonitoringRow() { return *imRow_; }
    PermissionRow& screenRecordingRow() { return *screenRow_; }
    ModelRow* ghostRow() { return ghostRow_; }
    ModelRow* translationRow() { return translationRow_; }
    QPushButton& finishButton() { return *finishButton_; }
    // Why the program is not on the user's X11 session; nothing when it is, or was not asked to be.
    const QLabel* fallbackNote() const { return fallbackNote_; }
    bool isRefreshing() const { return refreshTimer_.isArmed(); }

private:
    void refresh();
    void updateFinishButton(bool enabled);
    void scheduleTick();

    DesktopAccess desktop_;
    Executor& mainExecutor_;
    std::unique_ptr<QWidget> window_;
    PermissionRow* axRow_ = nullptr;
    PermissionRow* imRow_ = nullptr;
    PermissionRow* screenRow_ = nullptr;
    ModelRow* ghostRow_ = nullptr;
    ModelRow* translationRow_ = nullptr;
    QPushButton* finishButton_ = nullptr;
    QLabel* fallbackNote_ = nullptr;
    ScheduledTask refreshTimer_;
    std::function<void()> onGhostInstalled_;
    std::optional<bool> lastGhostReady_;
    Lifetime lifetime_;  // last: posted jobs do nothing once it is gone
};

}  // namespace murmurelle
