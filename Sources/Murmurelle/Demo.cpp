#include "Murmurelle/Demo.h"

#include "Murmurelle/CompositionRoot.h"
#include "Murmurelle/QtEventPump.h"
#include "Murmurelle/QtMainExecutor.h"
#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "Murmurelle/Runtime/TerminalModelFetch.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleOverlay/OverlayWindow.h"
#include "MurmurellePlatform/CurlDownloadSession.h"
#include "MurmurellePlatform/KeyEvent.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include <unistd.h>

namespace murmurelle {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSentence = "Bonjour Claire, merci pour ton message. Je te confirme que la réunion de jeudi";
// However the model behaves, the demo is over within this time: `make run` must never hang.
constexpr auto kWatchdog = 180s;

bool runLoop(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    return runQtEventsUntil(done, limit);
}
void runLoop(std::chrono::milliseconds limit) {
    runQtEventsUntil([] { return false; }, limit);
}

std::string iconName(std::optional<IconState> state) {
    if (!state) return "aucune";
    switch (*state) {
        case IconState::disabled: return "désactivée";
        case IconState::coulisse: return "en coulisse";
        case IconState::listening: return "à l'écoute";
        case IconState::murmure: return "murmure";
        case IconState::capturing: return "capture de l'écran";
    }
    return "?";
}

std::string menuLine(const MenuModel& menu) {
    std::string line;
    for (const auto& item : menu.items) {
        if (item.kind == MenuItem::Kind::separator) continue;
        if (!line.empty()) line += " | ";
        line += item.title;
        if (item.kind == MenuItem::Kind::command && !item.enabled) line += " (grisé)";
    }
    return line;
}

// The offscreen platform says, for each window shown, what it cannot do; nothing the user would see.
QtMessageHandler previousHandler = nullptr;
void quietOffscreenNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
    if (previousHandler) previousHandler(type, context, message);
}

// A widget drawn over white, so that the translucent overlays read in any image viewer.
bool saveWidget(QWidget& widget, const fs::path& file) {
    const QPixmap shot = widget.grab();
    if (shot.isNull()) return false;
    QImage image(shot.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, shot);
    painter.end();
    return image.save(QString::fromStdString(file.string()));
}

class DemoRun {
public:
    DemoRun(CompositionRoot& root, fs::path folder)
        : root_(root), folder_(std::move(folder)), field_(root.hostField()) {}

    // The field whose text each step prints.
    void follow(FieldId field) { field_ = field; }

    // One step: what the user sees now, and the windows on screen as images.
    void show(const std::string& title) {
        ++step_;
        auto& app = root_.app();
        const OverlayWindow* ghost = root_.surfaces().ghostWindow();
        std::printf("\n[%02d] %s\n", step_, title.c_str());
        std::printf("     champ   : « %s »\n", text::fromUtf16(root_.simulatedDesktop()->fieldValue(field_)).c_str());
        if (ghost && ghost->isVisible() && ghost->isShowingCorrection())
            std::printf("     fantôme : une correction de faute est proposée\n");
        else if (ghost && ghost->isVisible())
            std::printf("     fantôme : « %s »\n", ghost->labelText().c_str());
        else
            std::printf("     fantôme : aucun\n");
        std::printf("     icône   : %s ; menu : %s\n", iconName(app.statusItem().iconState()).c_str(),
                    menuLine(app.statusMenu()).c_str());

        // The ghost at every step it shows; another window the first time it appears.
        std::string written;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || qobject_cast<QMenu*>(widget)) continue;
            const bool isGhost = ghost && widget == &const_cast<OverlayWindow*>(ghost)->panel();
            if (!isGhost && !drawn_.insert(widget).second) continue;
            const std::string name = isGhost ? "fantome" : "fenetre-" + std::to_string(drawn_.size());
            char prefix[8];
            std::snprintf(prefix, sizeof prefix, "%02d-", step_);
            const fs::path file = folder_ / (prefix + name + ".png");
            if (!saveWidget(*widget, file)) continue;
            const std::string what = isGhost ? "le fantôme" : "« " + widget->windowTitle().toStdString() + " »";
            written += (written.empty() ? "" : ", ") + what + " → " + file.filename().string();
        }
        if (!written.empty()) std::printf("     images  : %s\n", written.c_str());
        std::fflush(stdout);
    }

    bool ghostShown() const {
        const OverlayWindow* ghost = root_.surfaces().ghostWindow();
        return ghost && ghost->isVisible();
    }

    // The user closes the windows the program opened at launch (the welcome window) by their title
    // bar: while one of its own windows is in front, the program leaves the other applications alone.
    bool closeOwnWindows() {
        bool closed = false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || qobject_cast<QMenu*>(widget) || widget->windowTitle().isEmpty()) continue;
            closed = widget->close() || closed;
        }
        runLoop(300ms);
        return closed;
    }

    // Tells the status menu it opens, as a click on the icon does: the rows it fills at that moment
    // (the usage counters) are then filled, in the printed menu and in its image.
    void openMenu() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(widget)) Q_EMIT menu->aboutToShow();
        runLoop(300ms);
    }

    // The status menu as it opens, drawn once.
    void saveMenu() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(widget)) {
                menu->adjustSize();
                if (saveWidget(*menu, folder_ / "menu.png")) std::printf("     menu d'état dessiné dans menu.png\n");
                return;
            }
    }

private:
    CompositionRoot& root_;
    fs::path folder_;
    FieldId field_;
    int step_ = 0;
    std::set<const QWidget*> drawn_;
};

// The sentence in keys: one code point a key, as a user types French text in NFC.
std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
        keys.push_back(text.substr(i, length));
        i += length;
    }
    return keys;
}

// A scratch home for the run: the demo's typing and settings never reach the user's own files, and
// the history key stays in a file there rather than in the session's keyring.
void useScratchHome(const fs::path& home) {
    std::error_code ignored;
    fs::remove_all(home, ignored);
    fs::create_directories(home, ignored);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    // A runtime folder of its own, private as the session's would be: a machine without a session has
    // none, and Qt then says so on every run.
    fs::create_directories(home / ".runtime", ignored);
    fs::permissions(home / ".runtime", fs::perms::owner_all, ignored);
    ::setenv("XDG_RUNTIME_DIR", (home / ".runtime").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Without the model, the route that needs none: the sentence just typed is learnt when the user goes
// to another application, and starting the same words there brings it back as the history's ghost.
void demoTheHistory(DemoRun& demo, CompositionRoot& root) {
    auto& desktop = *root.simulatedDesktop();
    const auto mail = desktop.launch("org.example.mail", "Courrier");
    const auto window = desktop.openWindow(mail, "Réponse à Claire", {900, 100, 700, 500});
    const FieldId reply = desktop.addField(window, SimulatedFieldSpec{});
    desktop.focusField(reply);
    demo.follow(reply);
    const bool learnt = runLoop(5s, [&] { return !root.app().predictor().historySnapshot().empty(); });
    demo.show(learnt ? "L'utilisateur passe au Courrier : le message du Bloc-notes est appris par l'historique"
                     : "L'utilisateur passe au Courrier ; l'historique n'a rien appris");
    if (!learnt) return;

    const std::string start = "Bonjour Claire, merci";
    for (const std::string& key : keysOf(start)) {
        desktop.type(key);
        runLoop(60ms);
    }
    runLoop(3000ms, [&] { return demo.ghostShown(); });
    demo.show("Tapé « " + start + " » dans le Courrier");
    if (!demo.ghostShown()) {
        std::printf("\nAucun fantôme de l'historique n'est apparu.\n");
        return;
    }
    std::printf("     Ce fantôme vient de l'historique (ce que vous avez déjà écrit), non du modèle.\n");
    for (int word = 1; word <= 3 && demo.ghostShown(); ++word) {
        const std::u16string before = desktop.fieldValue(reply);
        desktop.pressKey(keycode::tab, 0, u"\t");
        runLoop(1000ms, [&] { return desktop.fieldValue(reply) != before && demo.ghostShown(); });
        demo.show("Tab : un mot du fantôme de l'historique est accepté");
    }
    demo.openMenu();
    demo.show("Le menu d'état rouvert : ses compteurs ont bougé");
}

// A user at a terminal, whose machine reaches the model's server, is offered the model, fetched with
// the program's own download manager into the models folder the program reads. Anywhere else (no
// network, no one to answer) the demo goes on without it.
std::optional<std::string> offerTheModel(const GGUFModelOption& option, const fs::path& modelsFolder) {
    const std::optional<DownloadableModel> downloadable = option.downloadable();
    if (!downloadable || !::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return std::nullopt;
    if (!CurlDownloadSession::answers(downloadable->url, 5s)) {
        std::printf("Son serveur ne répond pas (pas de réseau ?) : il ne peut pas être téléchargé maintenant.\n");
        return std::nullopt;
    }
    QtMainExecutor main;
    ModelDownloadManager manager(main, std::make_unique<CurlDownloadSession>(), modelsFolder);
    TerminalModelFetch fetch(manager, Clock::system(), runQtEventsUntil, stdout);
    if (!fetch.ask(*downloadable, std::cin)) return std::nullopt;
    const std::optional<fs::path> file = fetch.fetch(*downloadable);
    if (!file) return std::nullopt;
    return file->string();
}

}  // namespace

int runDemo(int argc, char** argv, const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".png") fs::remove(entry.path(), error);
    const fs::path shots = fs::absolute(folder, error);

    std::printf("Démo de Murmurelle sur le bureau simulé : un utilisateur tape une phrase dans le Bloc-notes.\n");
    std::printf("Images des fenêtres : %s\n", shots.c_str());

    // The suggestion model is looked for where the program looks for it, before the home moves.
    const GGUFModelOption& option = GGUFModelOption::option(GGUFModelOption::defaultID());
    std::optional<std::string> model = option.resolvePath(Environment::process());
    const fs::path modelsFolder = Folders(Environment::process()).modelsFolder();
    useScratchHome(shots / "home");
    // Personalisation on, as a user who switched it on in the preferences: what they write is learnt,
    // and the history's own ghosts are the route the demo shows when there is no model.
    {
        const fs::path defaults = Folders(Environment::process()).defaultsFile();
        fs::create_directories(defaults.parent_path(), error);
        std::ofstream(defaults) << R"({"personalizationEnabled": true})" << '\n';
    }
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    previousHandler = qInstallMessageHandler(quietOffscreenNotices);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Murmurelle"));

    if (!model) {
        std::printf("Modèle de suggestion introuvable (%s, dans %s ou désigné par %s).\n", option.fileName.c_str(),
                    modelsFolder.c_str(), std::string(GGUFModelOption::overrideVariable).c_str());
        std::fflush(stdout);
        model = offerTheModel(option, modelsFolder);
    }
    if (model) {
        ::setenv(std::string(GGUFModelOption::overrideVariable).c_str(), model->c_str(), 1);
        std::printf("Modèle de suggestion : %s\n", model->c_str());
    } else {
        ::unsetenv(std::string(GGUFModelOption::overrideVariable).c_str());
        std::printf("La démo montre l'application sans modèle : les fantômes viendront de l'historique.\n");
    }
    std::fflush(stdout);

    std::thread([] {
        std::this_thread::sleep_for(kWatchdog);
        std::fprintf(stderr, "La démo n'a pas fini à temps ; elle s'arrête.\n");
        std::_Exit(3);
    }).detach();

    bool quitAsked = false;
    auto root = std::make_unique<CompositionRoot>(DesktopBackend::simulated, [&quitAsked] { quitAsked = true; });
    root->start();
    runLoop(5s, [&] { return root->app().launched(); });
    runLoop(300ms);  // the launch jobs and the first passes

    DemoRun demo(*root, shots);
    demo.openMenu();
    demo.show(root->app().launched() ? "L'application a démarré" : "L'application n'a pas fini de démarrer");
    demo.saveMenu();
    if (demo.closeOwnWindows()) demo.show("L'utilisateur ferme la fenêtre de bienvenue");

    // After each word, the time a suggestion needs to appear: long with a model, short without.
    const auto wait = model ? 3000ms : 200ms;
    auto& desktop = *root->simulatedDesktop();
    std::string typed;
    for (const std::string& key : keysOf(kSentence)) {
        desktop.type(key);
        typed += key;
        runLoop(60ms);
        if (key == " " || typed.size() == kSentence.size()) {
            runLoop(wait, [&] { return demo.ghostShown(); });
            demo.show("Tapé « " + std::string(text::trimmedEnd(typed)) + " »");
        }
    }

    if (!model) {
        demoTheHistory(demo, *root);
    } else if (demo.ghostShown()) {
        desktop.pressKey(keycode::tab, 0, u"\t");
        runLoop(wait, [&] { return demo.ghostShown(); });
        demo.show("Tab : le premier mot du fantôme est accepté");
        if (demo.ghostShown()) {
            desktop.pressKey(keycode::escape, 0, u"\x1b");
            runLoop(300ms);
            demo.show("Échap : le fantôme est écarté");
        }
    } else {
        std::printf("\nAucun fantôme n'est apparu : Tab et Échap iraient tels quels au champ.\n");
    }

    std::printf("\nFin de la démo. Images dans %s\n", shots.c_str());
    std::fflush(stdout);
    root.reset();
    return 0;
}

}  // namespace murmurelle
