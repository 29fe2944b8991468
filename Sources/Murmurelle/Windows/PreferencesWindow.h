#pragma once

#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Windows/EnrichmentTab.h"
#include "MurmurelleBase/Executor.h"

#include <QPointer>
#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace murmurelle::windows {

// What the preferences window calls back into the application object for; each does nothing once the
// application object is gone.
struct PreferencesCallbacks {
    std::function<void(bool)> onCaptureToggle;
    std::function<void()> onOpenOnboarding;
    std::function<void()> onOpenHistoryViewer;
    std::function<void()> onClearPersonalization;
};

// A tab that another part of the program provides, placed by its position in the tab bar (1 is the
// first). The general settings and the about tab come this way, at 7 and 8.
struct ExtraTab {
    int place = 0;
    QString label;
    QString symbol;  // a desktop icon-theme name
    std::function<QWidget*()> make;
};

// The tab view with every tab, in its fixed order, tinted with the accent colour.
class PreferencesRoot : public QWidget {
public:
    PreferencesRoot(PreferencesStore& store, const Environment& environment, const PreferencesCallbacks& callbacks,
                    const ScreenRecordingAccess& access, Executor& mainExecutor, const std::vector<ExtraTab>& extraTabs,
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
                      ScreenRecordingAccess access, Executor& mainExecutor);
    ~PreferencesWindow();
    PreferencesWindow(const PreferencesWindow&) = delete;
    PreferencesWindow& operator=(const PreferencesWindow&) = delete;

    // Before the first show().
    void addTab(ExtraTab tab);
    // Builds the window the first time; later brings the same window to the front, where it was.
    void show();

    // Absent until the first show().
    QWidget* window() const { return window_.get(); }
    PreferencesRoot* root() const { return root_; }

private:
    PreferencesStore& store_;
    const Environment& environment_;
    PreferencesCallbacks callbacks_;
    ScreenRecordingAccess access_;
    Executor& mainExecutor_;
    std::vector<ExtraTab> extraTabs_;
    std::unique_ptr<QWidget> window_;
    PreferencesRoot* root_ = nullptr;
};

}  // namespace murmurelle::windows
