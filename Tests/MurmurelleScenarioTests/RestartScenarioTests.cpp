// The whole program, as the composition root builds it, used for a while through its status menu and
// its windows, then quit and started again on the same home: what the first run recorded and what the
// user changed are there, in the files and in what the windows show.
#include "ProgramRun.h"

#include "MurmurelleLog/LogCapture.h"

#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QMouseEvent>

namespace murmurelle::testing {
namespace {

const std::optional<Binding> cycleKey = TargetCycleKey(TargetCycleKey::cmdShiftRight).binding();
const std::string notesApp = "org.example.notes";

// The status menu of a day with nothing counted yet, with the settings' defaults.
const std::vector<std::string> freshMenu = {
    "Activée ✓",
    "—",
    "Enrichissement contextuel ✓",
    "  ↳ Inclure capture d'écran",
    "—",
    "Carnet de la murmurelle — aujourd'hui",
    "  0 réplique murmurée",
    "  0 frappe épargnée",
    "  ≈ moins d'1 min gagnées",
    "Ouvrir le carnet…",
    "—",
    "Instructions personnalisées…",
    "—",
    "Préférences…",
    "Permissions…",
    "—",
    "Quitter",
};

// The rows the menu model holds, as the tray's menu must show them.
std::vector<std::string> modelRows(const MenuModel& menu) {
    std::vector<std::string> rows;
    for (const auto& item : menu.items)
        if (!item.hidden) rows.push_back(item.kind == MenuItem::Kind::separator ? "—" : item.title);
    return rows;
}

// The user drags the card by its sheet, as with the mouse.
void dragCard(TranslationHUDWindow& card, QPoint by) {
    QWidget& sheet = card.container();
    const QPointF local(sheet.width() / 2.0, sheet.height() / 2.0);
    const QPointF from = sheet.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &press);
    QMouseEvent move(QEvent::MouseMove, local + by, from + by, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + by, from + by, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&sheet, &release);
}

void waitPasses(ProgramRun& run, int count = 3);

// The reply typed with a misspelt word, whose correction arms the keys. The spelling guesses come
// from a queue: they are given time while the word is still being typed, as a user's pace gives them,
// so that the correction, not a model ghost, answers the last key.
void typeReply(ProgramRun& run, const std::string& reply) {
    run.desktop().type(reply.substr(0, reply.size() - 1));
    waitPasses(run, 20);
    run.desktop().type(reply.substr(reply.size() - 1));
    ASSERT_TRUE(runLoopUntil(
        [&] { return run.overlayShown() && run.root().surfaces().ghostWindow()->isShowingCorrection(); }, 30s))
        << run.fieldText();
}

// The preferences window, opened from the menu, on one of its tabs.
QWidget* preferencesOn(ProgramRun& run, const QString& tab) {
    if (!run.clickMenu("Préférences…")) return nullptr;
    QWidget* window = nullptr;
    if (!runLoopUntil([&] { return (window = visibleWindowTitled(QStringLiteral("Préférences"))) != nullptr; }))
        return nullptr;
    auto* tabs = window->findChild<QTabWidget*>();
    if (!tabs) return nullptr;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == tab) tabs->setCurrentIndex(i);
    return tabs->tabText(tabs->currentIndex()) == tab ? window : nullptr;
}

QAbstractButton* buttonTitled(QWidget& window, const QString& title) {
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&window) && button->text() == title) return button;
    return nullptr;
}

// The history viewer, opened from the personalisation tab, once it shows `entry`.
QWidget* historyShowing(ProgramRun& run, const std::string& entry) {
    QWidget* preferences = preferencesOn(run, QStringLiteral("Personnalisation"));
    if (!preferences) return nullptr;
    QAbstractButton* consult = buttonTitled(*preferences, QStringLiteral("Consulter…"));
    if (!consult) return nullptr;
    consult->click();
    QWidget* viewer = nullptr;
    const bool shown = runLoopUntil([&] {
        viewer = visibleWindowTitled(QStringLiteral("Vos données collectées"));
        return viewer && showsText(*viewer, entry);
    });
    return shown ? viewer : nullptr;
}

// Whatever windows of the program are open are closed, as the user does before typing on: while
// one of them is active the program leaves the host's field alone.
void closeOwnWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !widget->windowTitle().isEmpty()) widget->close();
}

void waitPasses(ProgramRun& run, int count) {
    const int passes = run.app().passesRun();
    ASSERT_TRUE(runLoopUntil([&] { return run.app().passesRun() >= passes + count; }));
}

// The usage lines of the menu and of the card after one accepted word ("réunion ", 8 characters).
const std::vector<std::string> menuAfterOneWord = {"  1 réplique murmurée", "  7 frappes épargnées",
                                                   "  ≈ moins d'1 min gagnées"};

TEST(RestartScenario, TheMenuWindowsAndStoresShowWhatTheLastRunLeft) {
    ScenarioHome home("restart");
    useTinyModels();
    const Folders folders = home.folders();
    const fs::path support = folders.applicationSupport();
    // Personalisation on, so that what the user types is learnt.
    writeSettings(folders, "\"personalizationEnabled\": true");
    LogCapture log;

    const std::string learnt = "Je te confirme que la réunion de jeudi est maintenue";
    std::string anchorsLeft;
    std::string ledgerLeft;
    Size offsetLeft;
    {
        ProgramRun run;
        ASSERT_TRUE(run.launched());

        // The menu of a first day, as the model of the menu says.
        QMenu* menu = run.openMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(ProgramRun::menuRows(*menu), freshMenu);
        EXPECT_EQ(ProgramRun::menuRows(*menu), modelRows(run.app().statusMenu()));
        menu->adjustSize();
        savePicture(*menu, "restart-menu-first-day");
        menu->hide();

        // Text typed in another application is learnt when the user leaves it.
        auto& desktop = run.desktop();
        const auto chat = desktop.launch("org.example.chat", "Discussion");
        const auto chatField = desktop.addField(desktop.openWindow(chat, "Salon"), {});
        desktop.focusField(chatField);
        waitPasses(run);
        desktop.type(learnt);
        waitPasses(run);
        desktop.focusField(run.root().hostField());
        // "raw_input_recorded" is logged before the entry reaches the store: the wait is for the store
        // itself, or on a busy machine the notes would be typed in before the history holds the text.
        ASSERT_TRUE(runLoopUntil([&] {
            const auto& entries = run.app().predictor().historySnapshot();
            return std::any_of(entries.begin(), entries.end(),
                               [&](const TypingHistoryEntry& entry) { return entry.accepted == learnt; });
        }));
        waitPasses(run);

        // Back in the notes, the start of it brings the rest as a ghost from the history; Tab takes
        // its first word.
        desktop.type("Je te confirme que la ");
        const auto shown = [&] {
            const OverlayWindow* window = run.root().surfaces().ghostWindow();
            return run.overlayShown() && window ? window->labelText() : std::string();
        };
        ASSERT_TRUE(runLoopUntil([&] { return shown() == "réunion de jeudi"; }, 30s)) << shown();
        const OverlayWindow& ghost = *run.root().surfaces().ghostWindow();
        EXPECT_FALSE(ghost.isShowingCorrection());
        ASSERT_TRUE(run.press(Binding{keycode::tab, 0}, u"\t"));
        ASSERT_TRUE(runLoopUntil([&] { return run.fieldText() == "Je te confirme que la réunion "; }))
            << run.fieldText();

        // The conversation moved to Spanish with the cycle key; the card that says so is dragged
        // aside, and keeps that place for the application.
        typeReply(run, "à demian ");
        for (const char* shown : {"Cible : FR → EN", "Cible : FR → ES"}) {
            ASSERT_TRUE(run.press(cycleKey)) << shown;
            ASSERT_TRUE(runLoopUntil([&] { return run.cardHeader() == text::uppercased(shown); }))
                << shown << " / " << run.cardHeader() << " / " << run.fieldText();
        }
        EXPECT_EQ(run.card().savedOffset(), Size{});
        dragCard(run.card(), QPoint(40, 25));
        offsetLeft = run.card().savedOffset();
        EXPECT_NE(offsetLeft, Size{});
        ASSERT_TRUE(fs::exists(support / "hud-anchors.json"));
        anchorsLeft = bytesOf(support / "hud-anchors.json");
        EXPECT_NE(anchorsLeft.find(notesApp), std::string::npos);
        EXPECT_EQ(log.count("translate_target_cycled"), 2u);

        // The day so far, in the menu and on the card opened from it.
        menu = run.openMenu();
        ASSERT_NE(menu, nullptr);
        auto rows = ProgramRun::menuRows(*menu);
        ASSERT_EQ(rows.size(), freshMenu.size());
        EXPECT_EQ(std::vector<std::string>(rows.begin() + 6, rows.begin() + 9), menuAfterOneWord);
        menu->hide();
        ASSERT_TRUE(run.clickMenu("Ouvrir le carnet…"));
        ASSERT_TRUE(runLoopUntil([&] { return run.carnet().isVisible(); }));
        savePicture(run.carnet().panel(), "restart-carnet-first-run");
        EXPECT_EQ(run.carnet().repliquesLabel().text().toStdString(), "1 réplique murmurée");
        EXPECT_EQ(run.carnet().data().frappesLine, "7 frappes épargnées");
        EXPECT_FALSE(run.carnet().data().actesLine);
        ASSERT_TRUE(run.clickMenu("Ouvrir le carnet…"));
        EXPECT_TRUE(runLoopUntil([&] { return !run.carnet().isVisible(); })) << "the menu row toggles the card";

        // From the menu: enrichment switched off, then in the preferences the formal tone by default.
        ASSERT_TRUE(run.clickMenu("Enrichissement contextuel ✓"));
        QWidget* tones = preferencesOn(run, QStringLiteral("Ton"));
        ASSERT_NE(tones, nullptr);
        QAbstractButton* formal = buttonTitled(*tones, QStringLiteral("Formel"));
        ASSERT_NE(formal, nullptr);
        formal->click();
        EXPECT_TRUE(formal->isChecked());
        savePicture(*tones, "restart-preferences-tone");
        EXPECT_NE(bytesOf(support / "tones.json").find("formal"), std::string::npos);

        // The history viewer lists what was learnt.
        QWidget* viewer = historyShowing(run, learnt);
        ASSERT_NE(viewer, nullptr);
        savePicture(*viewer, "restart-history-first-run");
        closeOwnWindows();

        ASSERT_TRUE(run.clickMenu("Quitter"));
        EXPECT_EQ(run.quits, 1);
        ledgerLeft = bytesOf(support / "usage-ledger.json");
    }
    const std::string conversationsLeft = bytesOf(support / "conversation-targets.json");
    EXPECT_NE(conversationsLeft.find("es"), std::string::npos);

    // The second run, on the same home: the files are read as they were left, and not rewritten.
    log.clear();
    ProgramRun run;
    ASSERT_TRUE(run.launched());
    EXPECT_FALSE(log.contains("usage_ledger_load_corrupt_reset"));
    EXPECT_FALSE(log.contains("tone_load_corrupt_reset"));
    EXPECT_FALSE(log.contains("conversation_target_load_corrupt_reset"));
    EXPECT_FALSE(log.contains("hud_anchor_load_corrupt_reset"));
    EXPECT_EQ(bytesOf(support / "usage-ledger.json"), ledgerLeft);
    EXPECT_EQ(bytesOf(support / "conversation-targets.json"), conversationsLeft);

    // The menu: enrichment still off, the day's counts as they were.
    QMenu* menu = run.openMenu();
    ASSERT_NE(menu, nullptr);
    auto rows = ProgramRun::menuRows(*menu);
    EXPECT_EQ(rows, modelRows(run.app().statusMenu()));
    ASSERT_EQ(rows.size(), freshMenu.size());
    EXPECT_EQ(rows[2], "Enrichissement contextuel");
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 6, rows.begin() + 9), menuAfterOneWord);
    menu->adjustSize();
    savePicture(*menu, "restart-menu-second-run");
    menu->hide();

    ASSERT_TRUE(run.clickMenu("Ouvrir le carnet…"));
    ASSERT_TRUE(runLoopUntil([&] { return run.carnet().isVisible(); }));
    EXPECT_EQ(run.carnet().data().repliquesLine, "1 réplique murmurée");
    EXPECT_EQ(run.carnet().data().frappesLine, "7 frappes épargnées");
    ASSERT_EQ(run.carnet().data().sparkline.size(), 7u);
    EXPECT_EQ(run.carnet().data().sparkline.back(), 7);
    savePicture(run.carnet().panel(), "restart-carnet-second-run");
    ASSERT_TRUE(run.clickMenu("Ouvrir le carnet…"));

    // The preferences keep the formal tone; the history still holds what was learnt.
    QWidget* tones = preferencesOn(run, QStringLiteral("Ton"));
    ASSERT_NE(tones, nullptr);
    QAbstractButton* formal = buttonTitled(*tones, QStringLiteral("Formel"));
    ASSERT_NE(formal, nullptr);
    EXPECT_TRUE(formal->isChecked());
    QWidget* viewer = historyShowing(run, learnt);
    ASSERT_NE(viewer, nullptr);
    savePicture(*viewer, "restart-history-second-run");
    closeOwnWindows();

    // The conversation is still on Spanish: the next cycle goes on to German, and the card opens
    // where it was dragged to.
    waitPasses(run);
    typeReply(run, "Merci pour ton message, à demian ");
    ASSERT_TRUE(run.press(cycleKey));
    ASSERT_TRUE(runLoopUntil([&] { return run.cardHeader() == text::uppercased("Cible : FR → DE"); }))
        << run.cardHeader() << " / " << run.fieldText();
    EXPECT_EQ(run.card().savedOffset(), offsetLeft);
    EXPECT_EQ(bytesOf(support / "hud-anchors.json"), anchorsLeft);
    savePicture(run.card().panel(), "restart-card-second-run");
}

}  // namespace
}  // namespace murmurelle::testing
