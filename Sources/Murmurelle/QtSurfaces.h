#pragma once

#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "MurmurelleOverlay/OverlayDesktop.h"
#include "MurmurelleOverlay/QtTextMeasurement.h"

namespace murmurelle {

class Clock;
class Environment;
class Executor;
class CarnetWindow;
class OverlayWindow;
class TranslationHUDWindow;
class UserDefaults;

// The application object's windows on Qt: the overlay windows, the status item, the onboarding
// placeholder, the custom-instructions editor, the preferences and the history viewer.
class QtSurfaces final : public SurfaceFactory {
public:
    QtSurfaces(Executor& main, const Clock& clock, const Environment& environment, UserDefaults& defaults);

    std::unique_ptr<GhostSurface> makeGhost() override;
    std::unique_ptr<PresenceSurface> makePresence() override;
    std::unique_ptr<TranslationCardSurface> makeTranslationCard() override;
    std::unique_ptr<UsageCardSurface> makeUsageCard() override;
    std::unique_ptr<StatusMenuSurface> makeStatusMenu() override;
    std::unique_ptr<OnboardingSurface> makeOnboarding(OnboardingSetup setup) override;
    std::unique_ptr<InstructionsEditorSurface> makeInstructionsEditor() override;
    bool ownWindowActive() const override;
    std::unique_ptr<WindowSurface> makePreferences(PreferencesSetup setup) override;
    std::unique_ptr<WindowSurface> makeHistoryViewer(TypingHistoryStore& history) override;

    // The desktop the floating windows are placed on; set before they are made.
    OverlayDesktop& overlayDesktop() { return desktop_; }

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
    OverlayDesktop desktop_;
    QtTextMeasurement measurement_;
    const OverlayWindow* ghost_ = nullptr;
    TranslationHUDWindow* card_ = nullptr;
    CarnetWindow* carnet_ = nullptr;
};

}  // namespace murmurelle
