#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "Murmurelle/Orchestration/StatusItem.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/WeakPtr.h"

#include <functional>
#include <memory>

namespace murmurelle {

class PersonalLearning;
class PredictorViewModel;
class PreferencesStore;
class ScreenContext;

// What the status menu's rows and the hotkeys do: the windows they open (the onboarding, the
// preferences, the history, the custom instructions), each made once and kept, and the switches they
// flip (capture, screen context). Main thread only.
class MenuCommands {
public:
    MenuCommands(Executor& main, const Environment& environment, PreferencesStore& store, SurfaceFactory& surfaces,
                 PredictorViewModel& predictor, ScreenContext& screenContext, PersonalLearning& learning,
                 StatusItem& statusItem, RefusedKeys& refusedKeys, std::function<void()> beep);
    MenuCommands(const MenuCommands&) = delete;
    MenuCommands& operator=(const MenuCommands&) = delete;

    // The menu's commands, each holding this part weakly (the menu may outlive it); `quit` as given.
    StatusItem::Commands commands(std::function<void()> quit);

    // With whether this process may use the accessibility service, as the launch's check answered:
    // the onboarding shows until it was done once, the permission is there and a model is at hand.
    bool shouldShowOnboarding(bool trusted) const;
    void onboardIfNeeded(bool trusted);
    // A second start of the program, which has no tray to reach it by: the onboarding while it would
    // show at launch, else the Préférences, come to the front.
    void answerSecondLaunch(bool trusted);

    void toggleCapture();
    void disableEnrichmentNow();
    void openCustomInstructions();
    void openPreferences();
    void openOnboarding();
    void openHistoryViewer();
    void clearPersonalization();

    OnboardingSurface* onboarding() { return onboarding_.get(); }
    InstructionsEditorSurface& customInstructions() { return *customInstructions_; }

private:
    std::unique_ptr<OnboardingSurface> makeOnboardingWindow();
    void setCapture(bool enabled);

    Executor& main_;
    const Environment& environment_;
    PreferencesStore& store_;
    SurfaceFactory& surfaces_;
    PredictorViewModel& predictor_;
    ScreenContext& screenContext_;
    PersonalLearning& learning_;
    StatusItem& statusItem_;
    RefusedKeys& refusedKeys_;
    std::function<void()> beep_;
    std::unique_ptr<OnboardingSurface> onboarding_;
    std::unique_ptr<InstructionsEditorSurface> customInstructions_;
    std::unique_ptr<WindowSurface> preferences_;
    std::unique_ptr<WindowSurface> historyViewer_;
    ThreadChecker thread_;
    WeakPtrFactory<MenuCommands> weakFactory_{this};
};

}  // namespace murmurelle
