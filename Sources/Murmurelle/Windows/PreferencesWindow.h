#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Windows/DesktopAccess.h"
#include "Murmurelle/Windows/EnrichmentTab.h"
#include "MurmurelleBase/Executor.h"

#include <QPointer>
#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

namespace murmurelle {
class LoginItemService;
}

namespace murmurelle::windows {

// What the preferences window calls back into the application object for; each does nothing once the
// application object is gone.
struct PreferencesCallbacks {
    std::function<void(bool)> onCaptureToggle;
    std::function<void()> onOpenOnboarding;
    std::function<void()> onOpenHistoryViewer;
    std::function<void()> onClearPersonalization;
};

// What the general settings and the about tab read of the desktop: the permission states and the
// desktop's pages, the login item, and the event log the program writes.
struct PreferencesDesktop {
    DesktopAccess access;
    LoginItemService& loginItem;
    std::filesystem::path logFile;
    RefusedKeys* refusedKeys = nullptr;  // the keys another program holds, told under their pickers
};

// The tab view with every tab, in its fixed order, tinted with the accent colour.
class PreferencesRoot : public QWidget {
public:
    PreferencesRoot(PreferencesStore& store, const Environment& environment, const PreferencesCallbacks& callbacks,
                    const ScreenRecordingAccess& access, const PreferencesDesktop& desktop, Executor& mainExecutor,
                    QWidget* parent = nullptr);

    QTabWidget& tabs() const { return *tabs_; }
    // The tab with that label, else null.
    QWidget* tab(const QString& label) const;

    static constexpr int width = 660;
    static constexpr int height = 520;

private:
    void changeEvent(QEvent* event) override;

    QTabWidget* tabs_;
};

// The one preferences window of the run: built at the first show(), then kept, hidden or shown.
class PreferencesWindow {
public:
    PreferencesWindow(PreferencesStore& store, const Environment& environment, PreferencesCallbacks callbacks,
                      ScreenRecordingAccess access, PreferencesDesktop desktop, Executor& mainExecutor);
    ~PreferencesWindow();
    PreferencesWindow(const PreferencesWindow&) = delete;
    PreferencesWindow& operator=(const PreferencesWindow&) = delete;

    // Builds the window the first time; later brings the same window to the front, where it was.
    void show();
    // The same, on the tab of that label.
    void showTab(const QString& label);

    // Absent until the first show().
    QWidget* window() const { return window_.get(); }
    PreferencesRoot* root() const { return root_; }

private:
    PreferencesStore& store_;
    const Environment& environment_;
    PreferencesCallbacks callbacks_;
    ScreenRecordingAccess access_;
    PreferencesDesktop desktop_;
    Executor& mainExecutor_;
    std::unique_ptr<QWidget> window_;
    PreferencesRoot* root_ = nullptr;
};

}  // namespace murmurelle::windows
