#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "Murmurelle/Orchestration/CarnetText.h"
#include "Murmurelle/Orchestration/MenuModel.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/WeakPtr.h"

#include <functional>
#include <memory>
#include <optional>

namespace murmurelle {

class GlobalKeyMonitor;
class PreferencesStore;
class UsageLedger;

// The status item: its icon, its menu with the day's usage rows, the usage card it opens, and the two
// global hotkeys that do what two of its rows do. Main thread only.
class StatusItem {
public:
    // What the menu's rows and the hotkeys do beyond the settings this part switches itself.
    struct Commands {
        std::function<void()> toggleCapture;
        std::function<void()> disableEnrichmentNow;
        std::function<void()> openCustomInstructions;
        std::function<void()> openPreferences;
        std::function<void(const std::string& tab)> openPreferencesOn;
        std::function<void()> openOnboarding;
        std::function<void()> quit;
    };
    // The rows that change stand here in the menu; the day's four usage lines from `carnetFirstRow` on.
    static constexpr std::size_t enabledRow = 0;
    static constexpr std::size_t enrichmentRow = 2;
    static constexpr std::size_t captureRow = 3;
    static constexpr std::size_t carnetFirstRow = 6;

    StatusItem(Executor& main, const Clock& clock, PreferencesStore& store, const UsageLedger& ledger,
               SurfaceFactory& surfaces);
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    // Shows the icon and the menu; without a place for them on the desktop the commands stay
    // reachable through the hotkeys only.
    void install(Commands commands);
    void installHotkeys(GlobalKeyMonitor* monitor);
    // A row above the preferences tells the keys that another program holds, and opens the preferences
    // where another can be chosen; hidden while there is none.
    void watchRefusedKeys(RefusedKeys& refused);

    // What the icon tells, as the pass last saw it.
    void noteTextFieldFocused(bool focused) { textFieldFocused_ = focused; }
    void noteCapturing(bool capturing) { capturingNow_ = capturing; }
    bool textFieldFocused() const { return textFieldFocused_; }
    bool capturing() const { return capturingNow_; }
    void refreshIcon(bool ghostVisible, bool modelReady);
    void applyIconState(IconState state);
    // The state as last drawn; nothing while there is no status item.
    std::optional<IconState> iconState() const { return iconState_; }

    // The switches' titles follow the settings.
    void refreshTitles();
    // Just before the menu opens: the titles and the usage rows.
    void menuNeedsUpdate();
    void refreshCarnet();
    CarnetText::MenuLines carnetMenuLines() const;
    CarnetData currentCarnetData() const;
    void toggleCarnet();

    const MenuModel& menu() const { return menu_; }

private:
    void toggleEnabled();
    void disableEnrichmentNow();
    void toggleEnrichment();
    void showRefusedKeys(const std::vector<KeyInterceptor::Refusal>& refused);
    void openRefusedKeysTab();

    Executor& main_;
    const Clock& clock_;
    PreferencesStore& store_;
    const UsageLedger& ledger_;
    SurfaceFactory& surfaces_;
    Commands commands_;
    std::unique_ptr<StatusMenuSurface> surface_;
    std::unique_ptr<UsageCardSurface> carnet_;
    MenuModel menu_;
    // Where in `menu_` the four usage lines stand, once the menu is made.
    std::optional<std::size_t> carnetRepliquesItem_;
    std::optional<std::size_t> carnetFrappesItem_;
    std::optional<std::size_t> carnetTempsItem_;
    std::optional<std::size_t> carnetActesItem_;
    std::optional<std::size_t> refusedKeysItem_;
    // The keys the desktop refused, as the menu tells them.
    std::vector<KeyInterceptor::Refusal> refusedShown_;
    std::optional<IconState> iconState_;
    bool textFieldFocused_ = false;
    bool capturingNow_ = false;
    std::optional<MonotonicTime> murmureHoldUntil_;
    Subscription hotkeys_;
    Subscription refusedKeys_;
    ThreadChecker thread_;
    WeakPtrFactory<StatusItem> weakFactory_{this};
};

}  // namespace murmurelle
