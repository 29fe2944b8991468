#pragma once

#include "FakeDownloadSession.h"
#include "FakeKeyInterceptor.h"
#include "RecordingScreenContext.h"
#include "RecordingSurfaces.h"
#include "ScriptedMidWordPolicy.h"
#include "ScriptedSuggestionEngine.h"
#include "ScriptedTranslationEngine.h"
#include "StoreTestFolder.h"

#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "Murmurelle/Orchestration/InterceptorKeyCommands.h"
#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "Murmurelle/Stores/UserDefaults.h"
#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePersonalization/SymmetricKey.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "MurmurelleTesting/FakeLanguageRecognizer.h"
#include "MurmurelleTesting/FakeSpellChecker.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"

#include <memory>

namespace murmurelle::testing {

// The whole application with every seam injected: the simulated desktop, a manual main thread on a
// fake clock, a scripted suggestion engine and translation engine, recording windows, a fresh folder
// for every file, and the log captured. Build it, adjust what a test needs (defaults, environment,
// desktop), then `launch()`.
class AppHarness {
public:
    AppHarness() {
        desktop.setAccessibilityTrusted(true);
        const auto host = desktop.launch("com.example.notes", "Notes");
        const auto window = desktop.openWindow(host, "Brouillon");
        field = desktop.addField(window, {});
        desktop.focusField(field);
    }

    // Makes the object (reading the settings and stores); `launch` then runs the launch sequence.
    MurmurelleAppDelegate& build() {
        if (app) return *app;
        defaults = std::make_unique<UserDefaults>(folder / "defaults.json", clock);
        store = std::make_unique<PreferencesStore>(
            *defaults,
            PreferencesStore::Makers{
                .modelDownloads =
                    [this] {
                        return std::make_unique<ModelDownloadManager>(main, std::make_unique<FakeDownloadSession>(),
                                                                      folder / "Models");
                    },
                .history =
                    [this] {
                        return std::make_unique<TypingHistoryStore>(
                            folder / "history.db", *SymmetricKey::random(),
                            [](std::string_view) { return true; }, main, clock);
                    },
            },
            folder.path(), clock, environment);
        ledger = std::make_unique<UsageLedger>(folder / "usage-ledger.json", clock);
        axClient = std::make_unique<AXClient>(desktop.accessibility(), desktop.workspace(), desktop.keyboard(), clock,
                                              environment);
        auto translationEngine = std::make_unique<ScriptedTranslationEngine>();
        translationEngine_ = translationEngine.get();
        translation = std::make_unique<TranslationRuntime>(main, std::move(translationEngine), gate, environment);
        app = MurmurelleAppDelegate::make(AppParts{
            .main = main,
            .background = hostWrites,
            // The field is read in a task of the main thread's, as the predictor's queue is: the
            // pass asks and goes on in a later task, as the program does.
            .hostReads = main,
            .clock = clock,
            .environment = environment,
            .store = *store,
            .ledger = *ledger,
            .axClient = *axClient,
            .translationRuntime = *translation,
            .screenContext = screenContext,
            .surfaces = surfaces,
            .predictor = PredictorParts{main, main, clock, environment, spellChecker, recognizer, midWordPolicy,
                                        gate, suggestionEngine ? suggestionEngine : engine},
            .makeInterceptor =
                [this](KeyCommandInterceptor::Handler handler) -> std::unique_ptr<KeyCommandInterceptor> {
                if (realKeyInterceptor)
                    return std::make_unique<InterceptorKeyCommands>(desktop.keyTaps(), desktop.keyboard(),
                                                                    std::move(handler));
                return std::make_unique<FakeKeyInterceptor>(keys, std::move(handler));
            },
            .quit = [this] { ++quitRequests; },
            .keyMonitor = &desktop.keyMonitor(),
            .beep = [this] { ++beeps; },
        });
        return *app;
    }

    MurmurelleAppDelegate& launch() {
        build().applicationDidFinishLaunching();
        main.runUntilIdle();
        return *app;
    }

    // The suggestion engine loads (from a file that need not exist: the engine is scripted).
    void loadSuggestionModel() {
        bool done = false;
        app->predictor().runtime().loadModel([&] { done = true; });
        main.runUntil([&] { return done; });
    }

    // Main-loop passes on virtual time, the host's writes run after each.
    void passes(int count = 1) {
        for (int i = 0; i < count; ++i) {
            main.advance(MurmurelleAppDelegate::passInterval);
            hostWrites.runUntilIdle();
            main.runUntilIdle();
        }
    }
    // The instruction model's scripted engine, once built.
    ScriptedTranslationEngine& translationEngine() { return *translationEngine_; }
    std::string fieldText() const { return text::fromUtf16(desktop.fieldValue(field)); }

    bool flag(std::string_view key) const {
        const auto* value = defaults->value(key);
        return value && value->is_boolean() && value->get<bool>();
    }

    LogCapture log;
    StoreTestFolder folder;
    FakeEnvironment environment;
    FakeClock clock;
    ManualExecutor main{clock};
    // The writes into the host's field wait here until a test runs them.
    ManualExecutor hostWrites{clock};
    SimulatedDesktop desktop{main, clock};
    FieldId field = 0;
    FakeSpellChecker spellChecker;
    FakeLanguageRecognizer recognizer;
    ScriptedMidWordPolicy midWordPolicy;
    GpuGate gate;
    std::shared_ptr<ScriptedSuggestionEngine> engine = std::make_shared<ScriptedSuggestionEngine>();
    // Another engine in place of the scripted one (llama.cpp on a fixture model, say).
    std::shared_ptr<SuggestionEngine> suggestionEngine;
    RecordingSurfaces surfaces;
    RecordingScreenContext screenContext{main};
    FakeKeyInterceptor::State keys;
    // The interceptor on the simulated desktop's key taps instead of the scripted one.
    bool realKeyInterceptor = false;
    int quitRequests = 0;
    int beeps = 0;

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PreferencesStore> store;
    std::unique_ptr<UsageLedger> ledger;
    std::unique_ptr<AXClient> axClient;
    std::unique_ptr<TranslationRuntime> translation;
    std::shared_ptr<MurmurelleAppDelegate> app;

private:
    ScriptedTranslationEngine* translationEngine_ = nullptr;
};

}  // namespace murmurelle::testing
