#pragma once

#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "Murmurelle/Windows/DesktopAccess.h"
#include "MurmurelleOverlay/OverlayDesktop.h"
#include "MurmurelleOverlay/QtTextMeasurement.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace murmurelle {

class Clock;
class Environment;
class Executor;
class CarnetWindow;
class LoginItemService;
class ModelDownloadManager;
class OverlayWindow;
class TranslationHUDWindow;
class UserDefaults;

// What the windows the user opens read of the desktop and of the program: the permission states and
// the desktop's pages, the model downloads, the login item and the event log.
struct WindowParts {
    DesktopAccess access;
    ModelDownloadManager& modelDownloads;
    LoginItemService& loginItem;
    std::filesystem::path logFile;
};

// The application object's windows on Qt: the overlay windows, the status item, the onboarding, the
// custom-instructions editor, the preferences and the history viewer.
class QtSurfaces final : public SurfaceFactory {
public:
    QtSurfaces(Executor& main, const Clock& clock, const Environment& environment, UserDefaults& defaults,
               WindowParts windows);

    std::unique_ptr<GhostSurface> makeGhost() override;
    std::unique_ptr<PresenceSurface> makePresence() override;
    std::unique_ptr<TranslationCardSurface> makeTranslationCard() override;
    std::unique_ptr<UsageCardSurface> makeUsageCard() override;
    std::unique_ptr<StatusMenuSurface> makeStatusMenu() override;
    std::unique_ptr<OnboardingSurface> makeOnboarding(OnboardingSetup setup) override;
    std::unique_ptr<InstructionsEditorSurface> makeInstructionsEditor() override;
    bool ownWindowActive() const override;
    std::unique_ptr<PreferencesSurface> makePreferences(PreferencesSetup setup) override;
    std::unique_ptr<WindowSurface> makeHistoryViewer(TypingHistoryStore& history) override;

    // The desktop the floating windows are placed on; set before they are made.
    OverlayDesktop& overlayDesktop() { return desktop_; }
    // The frames of the desktop's screens, which a caret must stand on for the ghost to be drawn
    // there (top-left screen coordinates); unset or empty: anywhere.
    void setScreenFrames(std::function<std::vector<Rect>()> frames) { screenFrames_ = std::move(frames); }

    // The ghost window made last, while the application object that owns it lives; for the demo,
    // which reads what the user sees.
    const OverlayWindow* ghostWindow() const { return ghost_; }
    // The translation card and the usage card made last, likewise: they have no title to be found by.
    TranslationHUDWindow* translationCard() const { return card_; }
    CarnetWindow* usageCard() const { return carnet_; }

private:
    Executor& main_;
    const Clock& clock_;
    const Environment& environment_;
    UserDefaults& defaults_;
    WindowParts windows_;
    OverlayDesktop desktop_;
    std::function<std::vector<Rect>()> screenFrames_;
    QtTextMeasurement measurement_;
    const OverlayWindow* ghost_ = nullptr;
    TranslationHUDWindow* card_ = nullptr;
    CarnetWindow* carnet_ = nullptr;
};

}  // namespace murmurelle
