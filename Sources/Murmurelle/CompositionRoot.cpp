#include "Murmurelle/CompositionRoot.h"

#include "Murmurelle/EnricherScreenContext.h"
#include "Murmurelle/HomeAccess.h"
#include "MurmurelleBase/BindWeak.h"
#include "MurmurelleBase/JsonFile.h"
#include "MurmurelleInput/TapKeyInterceptor.h"
#include "MurmurelleLlama/GpuGate.h"
#include "MurmurelleLog/Log.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "MurmurellePlatform/CurlDownloadSession.h"
#include "MurmurellePlatform/FileSecretStore.h"
#include "MurmurelleTyping/SpellingLanguages.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMessageBox>

#include <system_error>

namespace murmurelle {

std::optional<DesktopBackend> DesktopChoice::pick(const std::vector<std::string>& arguments,
                                                  const Environment& environment, std::string& error) {
    std::optional<std::string> name = environment.get(variable);
    for (const auto& argument : arguments)
        if (argument.starts_with(option)) name = argument.substr(option.size());
    if (!name || name->empty()) return DesktopBackend::automatic;
    if (*name == "simulated") return DesktopBackend::simulated;
    if (*name == "x11") return DesktopBackend::x11;
    error = "Bureau inconnu : « " + *name + " ». Choix possibles : « x11 », « simulated ».";
    return std::nullopt;
}

namespace {

// The program the session starts at login: this very file.
std::filesystem::path runningExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("murmurelle") : path;
}

std::unique_ptr<DesktopParts> openDesktop(DesktopBackend wanted, Executor& main, const Clock& clock,
                                          DesktopBackend& chosen, std::string& fallback) {
    // libatspi's connections sit on GLib's default context, which the accessibility bus's thread must
    // own alone: Qt's GLib dispatcher would run it on the main thread as well (makeApplication avoids it).
    const auto* dispatcher = QAbstractEventDispatcher::instance();
    if (wanted != DesktopBackend::simulated && dispatcher && dispatcher->inherits("QEventDispatcherGlib")) {
        fallback = "la boucle d'événements de Qt est celle de GLib";
    } else if (wanted != DesktopBackend::simulated) {
        if (auto x11 = openX11DesktopParts(main, fallback)) {
            chosen = DesktopBackend::x11;
            return x11;
        }
    }
    chosen = DesktopBackend::simulated;
    return makeSimulatedDesktopParts(main, clock, fallback.empty());
}

}  // namespace

CompositionRoot::CompositionRoot(DesktopBackend backend, std::function<void()> quit, bool openHistory)
    : services_(makeProcessServices()),
      environment_(services_.environment),
      clock_(services_.clock),
      folders_(services_.folders),
      desktop_(openDesktop(backend, main_, clock_, backend_, desktopFallback_)),
      wordTest_(spellChecker_),
      midWordPolicy_(spellChecker_, environment_),
      secrets_(makeSystemSecretStore(environment_, folders_)),
      defaults_(folders_.defaultsFile(), clock_),
      ledger_(folders_.applicationSupport() / "usage-ledger.json", clock_),
      loginItem_(folders_.configHome() / "autostart", runningExecutable()) {
    readOnlyMessage_ = HomeAccess::message(HomeAccess::unwritableFolders(folders_));
    if (!readOnlyMessage_.empty()) Log::warn(LogModule::ui, "home_read_only");
    // Before the history's key is first read or written; a history left closed touches nothing there.
    if (openHistory) FileSecretStore::removeStaleTemporaries(FileSecretStore::defaultFolder(folders_));
    // Once the dictionaries have loaded, in the background: the main thread never waits for them.
    spellChecker_.whenLoaded([this] { reportMissingSpellingFiles(spellChecker_); });

    store_ = std::make_unique<PreferencesStore>(
        defaults_,
        PreferencesStore::Makers{
            .modelDownloads =
                [this] {
                    return std::make_unique<ModelDownloadManager>(main_, std::make_unique<CurlDownloadSession>(),
                                                                  folders_.modelsFolder());
                },
            .history =
                [this, openHistory] {
                    if (!openHistory)
                        return std::make_unique<TypingHistoryStore>(TypingHistoryStore::defaultFileURL(folders_),
                                                                    historyQueue_, clock_);
                    // The history keeps only texts whose words the typo detector knows.
                    return std::make_unique<TypingHistoryStore>(
                        TypingHistoryStore::defaultFileURL(folders_), *secrets_,
                        [this](std::string_view word) { return wordTest_.isValidWord(word); }, historyQueue_, clock_);
                },
        },
        folders_.applicationSupport(), clock_, environment_);

    auto& desktop = *desktop_;
    axClient_ = std::make_unique<AXClient>(desktop.accessibility(), desktop.workspace(), desktop.keyboard(), clock_,
                                           environment_);
    translation_ =
        std::make_unique<TranslationRuntime>(main_, services_.makeTranslationEngine(), services_.gpuGate, environment_);
    screenContext_ = std::make_unique<EnricherScreenContext>(desktop, folders_, main_, clock_, environment_);
    surfaces_ = std::make_unique<QtSurfaces>(
        main_, clock_, environment_, defaults_,
        WindowParts{DesktopAccess{desktop.accessibility(), desktop.permissions(), desktop.windowCapture(),
                                  desktop.desktopSettings(), desktopFallback_},
                    store_->modelDownloads(), loginItem_, folders_.logFile()});
    surfaces_->overlayDesktop().translucency = [&desktop] { return desktop.drawsTranslucency(); };
    surfaces_->overlayDesktop().reduceMotion = [&desktop] { return desktop.prefersReducedMotion(); };
    surfaces_->setScreenFrames([&desktop] {
        std::vector<Rect> frames;
        for (const Screen& screen : desktop.screens().screens()) frames.push_back(screen.frame);
        return frames;
    });

    // A model file llama.cpp refused is not tried again at each launch, until the file changes.
    const auto refusals = folders_.stateHome() / "Murmurelle" / "refused-models.json";
    // Two engines read and write it from their own threads: the temporaries a killed write left go
    // now, before either runs.
    removeStaleTemporaries(refusals);
    translation_->rememberLoadRefusalsIn(refusals);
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
                                    midWordPolicy_, services_.gpuGate, services_.makeSuggestionEngine(), refusals},
        .makeInterceptor = [&desktop](KeyInterceptor::Handler handler) -> std::unique_ptr<KeyInterceptor> {
            return std::make_unique<TapKeyInterceptor>(desktop.keyTaps(), desktop.keyboard(), std::move(handler));
        },
        .quit = std::move(quit),
        .keyMonitor = &desktop.keyMonitor(),
        .beep = [] { QApplication::beep(); },
    });
}

CompositionRoot::~CompositionRoot() {
    stop();
}

// The steps are those of the header's comment.
void CompositionRoot::stop() {
    if (stopped_) return;
    stopped_ = true;
    app_.reset();
    readOnlyNotice_.reset();
    surfaces_.reset();
    screenContext_.reset();
    translation_.reset();
    axClient_.reset();
    store_.reset();
    // A history task may be waiting for the keyring (its password prompt unanswered): the join
    // would wait with it.
    secrets_->stopWaiting();
    ngramQueue_.stopAndJoin();
    historyQueue_.stopAndJoin();
}

SimulatedDesktop* CompositionRoot::simulatedDesktop() {
    return desktop_->simulated();
}
FieldId CompositionRoot::hostField() const {
    return desktop_->hostField();
}

void CompositionRoot::start() {
    if (!readOnlyMessage_.empty() && !readOnlyNotice_) {
        // Not modal: the program runs on all the same, on what it could read.
        auto notice =
            std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Murmurelle"),
                                          QStringLiteral("Rien ne sera gardé de cette session"), QMessageBox::Ok);
        notice->setInformativeText(QString::fromStdString(readOnlyMessage_));
        notice->setWindowModality(Qt::NonModal);
        notice->show();
        readOnlyNotice_ = std::move(notice);
    }
    // The first pass asks the dictionaries: the launch waits for their load on the loading thread,
    // while the main thread's loop goes on, instead of the main thread answered as if none were there.
    spellChecker_.whenLoaded([&main = main_, weak = app_->weakPtr()]() mutable {
        main.post(bindWeak(&MurmurelleAppDelegate::applicationDidFinishLaunching, std::move(weak)));
    });
}

}  // namespace murmurelle
