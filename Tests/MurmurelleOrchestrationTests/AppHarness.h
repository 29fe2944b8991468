#pragma once

#include "AXClientWaits.h"
#include "FakeDownloadSession.h"
#include "FakeKeyInterceptor.h"
#include "RecordingScreenContext.h"
#include "RecordingSurfaces.h"
#include "ScriptedMidWordPolicy.h"
#include "ScriptedSuggestionEngine.h"
#include "ScriptedTranslationEngine.h"
#include "StoreTestFolder.h"

#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"
#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "Murmurelle/Runtime/TranslationRuntime.h"
#include "Murmurelle/Stores/PreferencesStore.h"
#include "Murmurelle/Stores/UsageLedger.h"
#include "Murmurelle/Stores/UserDefaults.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleInput/TapKeyInterceptor.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePersonalization/SymmetricKey.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"
#include "MurmurelleTesting/FakeLanguageRecognizer.h"
#include "MurmurelleTesting/FakeSpellChecker.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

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

    // The settings, the stores, the AX client and the translation runtime that the object is made
    // on; a test of one part makes that part on them.
    void buildServices() {
        if (defaults) return;
        defaults = std::make_unique<UserDefaults>(folder / "defaults.json", clock);
        store = std::make_unique<PreferencesStore>(*defaults,
                                                   PreferencesStore::Makers{
                                                       .modelDownloads =
                                                           [this] {
                                                               return std::make_unique<ModelDownloadManager>(
                                                                   main, std::make_unique<FakeDownloadSession>(),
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
    }

    // Makes the object (reading the settings and stores); `launch` then runs the launch sequence.
    MurmurelleAppDelegate& build() {
        if (app) return *app;
        buildServices();
        app = MurmurelleAppDelegate::make(AppParts{
            .main = main,
            .clock = clock,
            .environment = environment,
            .store = *store,
            .ledger = *ledger,
            .axClient = *axClient,
            .translationRuntime = *translation,
            .screenContext = screenContext,
            .surfaces = surfaces,
            .predictor = PredictorParts{main, main, clock, environment, spellChecker, recognizer, midWordPolicy, gate,
                                        suggestionEngine ? suggestionEngine : engine},
            .makeInterceptor = [this](KeyInterceptor::Handler handler) -> std::unique_ptr<KeyInterceptor> {
                if (realKeyInterceptor)
                    return std::make_unique<TapKeyInterceptor>(desktop.keyTaps(), desktop.keyboard(),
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
        settle();
        return *app;
    }

    // The suggestion engine loads (from a file that need not exist: the engine is scripted).
    void loadSuggestionModel() {
        bool done = false;
        app->predictor().runtime().loadModel([&] { done = true; });
        main.runUntil([&] { return done; });
    }

    // Main-loop passes on virtual time, each until the reads it asked for answered. The AX client
    // reads and writes on its own thread, as in the program: a write lands whenever its queue gets
    // to it, before the next pass or after it.
    void passes(int count = 1) {
        for (int i = 0; i < count; ++i) {
            main.advance(MurmurelleAppDelegate::passInterval);
            settleReads();
        }
    }
    // Virtual time moved a pass at a time, each pass's read answered before the next: a host that
    // answers well within a pass, as the passes over a long stretch of time see it.
    void advance(std::chrono::nanoseconds delta) {
        while (delta > std::chrono::nanoseconds::zero()) {
            const auto step = std::min<std::chrono::nanoseconds>(delta, MurmurelleAppDelegate::passInterval);
            main.advance(step);
            settleReads();
            delta -= step;
        }
    }
    // Pumps the main thread until nothing asked of the host is on its way, or until what is on its
    // way waits behind the writes the harness holds (the reads run after the writes).
    bool settleReads() {
        return main.runUntil([this] { return app->hosts().asksInFlight() == 0 || writesHeld(); });
    }
    // The same, until every write asked for has landed and answered too.
    bool settle() {
        return main.runUntil([this] { return app->hosts().asksInFlight() == 0; });
    }
    // The focused field as the AX client reads it now, after everything asked of it so far.
    AXSnapshot fieldSnapshot() { return testing::waitingFor(*axClient).snapshot(); }
    bool writesHeld() const {
        std::lock_guard lock(hold_->mutex);
        return hold_->parked;
    }
    // Holds the AX client's queue, as a slow host would: a write of the harness's own into the
    // focused field (one Backspace, which a key tap of the harness swallows) waits inside the tap until
    // `releaseWrites`, so every write the program asks for meanwhile is still on its way. The focused
    // field must have text before its caret.
    bool holdWrites() {
        if (!holdTap_) {
            holdTap_ = desktop.keyTaps().createTap(
                "harness.hold", [hold = hold_](KeyTapEventType type, const KeyEvent& event) {
                    if (type != KeyTapEventType::keyDown || event.keyCode != keycode::backspace)
                        return KeyTapVerdict::pass;
                    std::unique_lock lock(hold->mutex);
                    if (!hold->armed) return KeyTapVerdict::pass;
                    hold->armed = false;
                    hold->parked = true;
                    ++hold->parks;
                    hold->changed.notify_all();
                    hold->changed.wait(lock, [&] { return hold->released; });
                    hold->parked = false;
                    hold->released = false;
                    hold->changed.notify_all();
                    return KeyTapVerdict::swallow;
                });
            holdTap_->setEnabled(true);
        }
        const AXSnapshot field = fieldSnapshot();
        if (!field.pid || !field.element || !field.text || !field.caretIndex) return false;
        {
            std::lock_guard lock(hold_->mutex);
            hold_->armed = true;
        }
        holdTarget_ = HostFieldTarget{*field.pid, *field.element,
                                      std::string(text::prefixBeforeUtf16Caret(*field.text, *field.caretIndex))};
        axClient->replaceTrailing(1, "", *holdTarget_, {}, main, {});
        std::unique_lock lock(hold_->mutex);
        return hold_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return hold_->parked; });
    }
    // While the queue is held: holds it again behind what was asked of the client since, then lets the
    // first hold go. What was asked meanwhile runs, and its answers are posted; what is asked from now
    // on waits for `releaseWrites`.
    bool holdWritesAgain() {
        std::unique_lock lock(hold_->mutex);
        if (!hold_->parked || !holdTarget_) return false;
        hold_->armed = true;
        const int parks = hold_->parks;
        lock.unlock();
        axClient->replaceTrailing(1, "", *holdTarget_, {}, main, {});
        lock.lock();
        hold_->released = true;
        hold_->changed.notify_all();
        return hold_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return hold_->parks > parks; });
    }
    void releaseWrites() {
        std::unique_lock lock(hold_->mutex);
        hold_->released = true;
        hold_->changed.notify_all();
        hold_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return !hold_->parked; });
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
    std::unique_ptr<MurmurelleAppDelegate> app;

private:
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool armed = false;
        bool parked = false;
        bool released = false;
        int parks = 0;
    };
    std::optional<HostFieldTarget> holdTarget_;
    ScriptedTranslationEngine* translationEngine_ = nullptr;
    std::shared_ptr<Hold> hold_ = std::make_shared<Hold>();
    std::unique_ptr<KeyTap> holdTap_;
};

}  // namespace murmurelle::testing
