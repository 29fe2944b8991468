#include "Murmurelle/CompositionRoot.h"

#include "Murmurelle/Orchestration/InterceptorKeyCommands.h"
#include "MurmurelleContext/AppContextProbe.h"
#include "MurmurelleContext/ClipboardReader.h"
#include "MurmurelleContext/ContextEnricher.h"
#include "MurmurelleContext/ScreenCapturer.h"
#include "MurmurelleContext/VisionOCR.h"
#include "MurmurelleCore/SuggestionPolicy.h"
#include "MurmurellePlatform/TesseractTextRecognizer.h"
#include "MurmurelleLlama/GpuGate.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "MurmurellePlatform/CurlDownloadSession.h"
#include "MurmurelleTyping/SpellingLanguages.h"

namespace murmurelle {

namespace {

// The context enricher and its screen capturer, as start-up and the settings drive them.
class EnricherScreenContext final : public ScreenContextControl {
public:
    EnricherScreenContext(SimulatedDesktop& desktop, const Folders& folders, Executor& main, const Clock& clock,
                          const Environment& environment)
        : main_(main),
          probe_(desktop.workspace(), desktop.windowList(), desktop.accessibility()),
          clipboard_(desktop.pasteboard(), ClipboardReader::mergedBlocklist(folders)),
          capturer_(desktop.windowCapture()),
          ocr_(recognizer_, {"fr-FR", "en-US"}, environment),
          enricher_(probe_, clipboard_, capturer_, ocr_, false, queue_, clock, ContextTraces(environment, clock)) {}

    void setCaptureEnabled(bool enabled, UniqueFunction<void()> done) override {
        enricher_.setCaptureEnabled(enabled);
        if (done) main_.post(std::move(done));
    }
    void setOCRLanguages(std::vector<std::string> languages) override {
        enricher_.setOCRLanguages(std::move(languages));
    }
    bool hasCapturePermission() override { return capturer_.hasPermission(); }
    void forcePermissionPrompt(UniqueFunction<void()> done) override {
        capturer_.forcePermissionPrompt(main_, done ? std::move(done) : UniqueFunction<void()>([] {}));
    }

private:
    Executor& main_;
    SerialQueue queue_{"context"};
    TesseractTextRecognizer recognizer_;
    AppContextProbe probe_;
    ClipboardReader clipboard_;
    ScreenCapturer capturer_;
    VisionOCR ocr_;
    ContextEnricher enricher_;
};

}  // namespace

std::optional<DesktopBackend> DesktopChoice::pick(const std::vector<std::string>& arguments,
                                                  const Environment& environment, std::string& error) {
    std::optional<std::string> name = environment.get(variable);
    for (const auto& argument : arguments)
        if (argument.starts_with(option)) name = argument.substr(option.size());
    if (!name || name->empty() || *name == "simulated") return DesktopBackend::simulated;
    error = "Bureau inconnu : « " + *name + " ». Seul « simulated » est disponible.";
    return std::nullopt;
}

// The simulated desktop, with one host application and its text field in front, so that the
// program has something to follow when it runs without a real desktop.
struct CompositionRoot::DesktopParts {
    DesktopParts(Executor& main, const Clock& clock) : desktop(main, clock) {
        desktop.setAccessibilityTrusted(true);
        const auto host = desktop.launch("org.example.notes", "Bloc-notes");
        const auto window = desktop.openWindow(host, "Brouillon");
        field = desktop.addField(window, {});
        desktop.focusField(field);
    }
    SimulatedDesktop desktop;
    FieldId field = 0;
};

CompositionRoot::CompositionRoot(DesktopBackend, std::function<void()> quit)
    : services_(makeProcessServices()),
      environment_(services_.environment),
      clock_(services_.clock),
      folders_(services_.folders),
      desktop_(std::make_unique<DesktopParts>(main_, clock_)),
      wordTest_(spellChecker_),
      midWordPolicy_(environment_),
      secrets_(makeSystemSecretStore(folders_)),
      defaults_(folders_.defaultsFile(), clock_),
      ledger_(clock_) {
    // The suggestion policy reads words through the process's one spell checker.
    SuggestionPolicy::useSpellChecker(&spellChecker_);
    reportMissingSpellingFiles(spellChecker_);

    store_ = std::make_unique<PreferencesStore>(
        defaults_,
        PreferencesStore::Makers{
            .modelDownloads =
                [this] {
                    return std::make_unique<ModelDownloadManager>(main_, std::make_unique<CurlDownloadSession>(),
                                                                  folders_.modelsFolder());
                },
            .history =
                [this] {
                    // The history keeps only texts whose words the typo detector knows.
                    return std::make_unique<TypingHistoryStore>(
                        TypingHistoryStore::defaultFileURL(folders_), *secrets_,
                        [this](std::string_view word) { return wordTest_.isValidWord(word); }, historyQueue_,
                        clock_);
                },
        },
        folders_.applicationSupport(), clock_, environment_);

    auto& desktop = desktop_->desktop;
    axClient_ = std::make_unique<AXClient>(desktop.accessibility(), desktop.workspace(), desktop.keyboard(), clock_,
                                           environment_);
    translation_ = std::make_unique<TranslationRuntime>(main_, services_.makeTranslationEngine(), services_.gpuGate,
                                                        environment_);
    screenContext_ = std::make_unique<EnricherScreenContext>(desktop, folders_, main_, clock_, environment_);
    surfaces_ = std::make_unique<QtSurfaces>(main_, clock_, environment_, defaults_);

    app_ = MurmurelleAppDelegate::make(AppParts{
        .main = main_,
        .clock = clock_,
        .environment = environment_,
        .store = *store_,
        .ledger = ledger_,
        .axClient = *axClient_,
        .translationRuntime = *translation_,
        .screenContext = *screenContext_,
        .surfaces = *surfaces_,
        .predictor = PredictorParts{main_, ngramQueue_, clock_, environment_, spellChecker_, recognizer_,
                                    midWordPolicy_, services_.gpuGate, services_.makeSuggestionEngine()},
        .makeInterceptor =
            [&desktop](KeyCommandInterceptor::Handler handler) -> std::unique_ptr<KeyCommandInterceptor> {
            return std::make_unique<InterceptorKeyCommands>(desktop.keyTaps(), desktop.keyboard(), std::move(handler));
        },
        .quit = std::move(quit),
    });
}

CompositionRoot::~CompositionRoot() {
    // The application object goes first: everything else outlives its callbacks.
    app_.reset();
    SuggestionPolicy::useSpellChecker(nullptr);
}

SimulatedDesktop& CompositionRoot::simulatedDesktop() { return desktop_->desktop; }
FieldId CompositionRoot::hostField() const { return desktop_->field; }

void CompositionRoot::start() {
    main_.post([weak = std::weak_ptr<MurmurelleAppDelegate>(app_)] {
        if (auto app = weak.lock()) app->applicationDidFinishLaunching();
    });
}

}  // namespace murmurelle
