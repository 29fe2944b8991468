#pragma once

#include "Murmurelle/Stores/CompletionLength.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleBase/WeakPtr.h"

#include <functional>
#include <string>
#include <vector>

namespace murmurelle {

class KeyCommands;
class PredictorViewModel;
class PreferencesStore;
class ScreenContext;
class StatusItem;
class TranslationRuntime;

// The settings as the running program follows them: applied to the predictor and the translation
// runtime at launch, then each change handled once, however many settings changed together. Main
// thread only.
class PreferenceReactions {
public:
    // `standDown` hides the ghost and the badge, for the switch that turns the program off.
    PreferenceReactions(Executor& main, PreferencesStore& store, TranslationRuntime& translationRuntime,
                        PredictorViewModel& predictor, KeyCommands& keyCommands, ScreenContext& screenContext,
                        StatusItem& statusItem, std::function<void()> standDown);
    PreferenceReactions(const PreferenceReactions&) = delete;
    PreferenceReactions& operator=(const PreferenceReactions&) = delete;

    // At launch: the predictor and the translation model as the settings give them.
    void applyAtLaunch();
    // Arms the observer of the settings: the first change drops it, and its handling arms it again.
    void observe();

private:
    // The settings as they stood when the observer was last armed.
    struct Previous {
        std::string ggufModelID;
        bool captureEnabled = false;
        std::vector<std::string> ocrLangs;
        bool enrichment = false;
        bool enabled = false;
        CompletionLength completion = CompletionLength::medium;
    };
    Previous current() const;
    void handleChange(const Previous& previous);
    void applyCompletionLength();
    float personalizationStrength() const;
    void postTranslationModel();
    void applyTranslationModel();
    void swapModel();

    Executor& main_;
    PreferencesStore& store_;
    TranslationRuntime& translationRuntime_;
    PredictorViewModel& predictor_;
    KeyCommands& keyCommands_;
    ScreenContext& screenContext_;
    StatusItem& statusItem_;
    std::function<void()> standDown_;
    // One arming of the observer: dropped at its first notification.
    std::vector<Subscription> observations_;
    ThreadChecker thread_;
    WeakPtrFactory<PreferenceReactions> weakFactory_{this};
};

}  // namespace murmurelle
