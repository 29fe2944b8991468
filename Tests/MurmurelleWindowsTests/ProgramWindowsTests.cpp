// The windows as the program itself shows them: built by the composition root through its Qt surfaces,
// on the simulated desktop, in a home of its own. The program's headers come before any of Qt's, whose
// keyword macros (emit) would clash with them.
#include "Murmurelle/CompositionRoot.h"
#include "Murmurelle/QtEventPump.h"
#include "Murmurelle/Windows/Accent.h"
#include "Murmurelle/Windows/ReglagesTab.h"
#include "Murmurelle/Windows/WindowStyle.h"
#include "MurmurellePlatform/KeyEvent.h"
#include "MurmurelleSimulatedDesktop/SimulatedDesktop.h"
#include "WindowsTestSupport.h"

#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace murmurelle::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The variables that place the program's files, pointed at a scratch home for one run and put back.
class ScratchHome {
public:
    ScratchHome() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                 "DBUS_SESSION_BUS_ADDRESS", "MURMURELLE_GGUF"}) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
        // Without a session bus the history's key stays in a file of this home.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("MURMURELLE_GGUF");
    }
    ~ScratchHome() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    fs::path config() const { return folder_ / "config"; }
    fs::path data() const { return folder_ / "data"; }

    void write(const fs::path& file, const std::string& bytes) const {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }

private:
    ScratchFolder folder_;
    std::map<std::string, std::optional<std::string>> saved_;
};

QWidget* visibleWindowTitled(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == title) return widget;
    return nullptr;
}

template <class W>
W* visibleChild(QWidget& window, const std::function<bool(W&)>& matches) {
    for (W* child : window.findChildren<W*>())
        if (child->isVisible() && matches(*child)) return child;
    return nullptr;
}

QLabel* labelReading(QWidget& window, const QString& text) {
    return visibleChild<QLabel>(window, [&](QLabel& label) { return label.text() == text; });
}

QAbstractButton* buttonTitled(QWidget& window, const QString& prefix) {
    return visibleChild<QAbstractButton>(window, [&](QAbstractButton& b) { return b.text().startsWith(prefix); });
}

// A palette of light text on dark grey, as a desktop in its dark appearance gives.
QPalette darkPalette() {
    QPalette dark;
    const QColor window(45, 45, 45), base(30, 30, 30), text(235, 235, 235);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::AlternateBase, window);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, QColor(60, 60, 60));
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::PlaceholderText, QColor(150, 150, 150));
        dark.setColor(group, QPalette::Light, QColor(90, 90, 90));
        dark.setColor(group, QPalette::Midlight, QColor(75, 75, 75));
        dark.setColor(group, QPalette::Mid, QColor(50, 50, 50));
        dark.setColor(group, QPalette::Dark, QColor(20, 20, 20));
        dark.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    dark.setColor(QPalette::Disabled, QPalette::Window, window);
    dark.setColor(QPalette::Disabled, QPalette::Base, base);
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
    dark.setColor(QPalette::Disabled, QPalette::Button, QColor(55, 55, 55));
    return dark;
}

// The text colour as drawn, in the roles the label draws with (a group on the base colour writes with
// Text), blended over its background by its alpha.
QColor drawnText(const QLabel& label) {
    const QColor ink = label.palette().color(label.foregroundRole());
    const QColor under = label.palette().color(label.backgroundRole());
    const double a = ink.alphaF();
    return QColor::fromRgbF(float(ink.redF() * a + under.redF() * (1 - a)),
                            float(ink.greenF() * a + under.greenF() * (1 - a)),
                            float(ink.blueF() * a + under.blueF() * (1 - a)));
}

// How many pixels of the image are the colour, within a small tolerance for the style's shading.
int pixelsOf(const QImage& image, const QColor& colour, int tolerance = 10) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

// A wrapped text squeezed below the height its lines need is cut off.
void expectNothingClipped(QWidget& page, const std::string& where) {
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty()) continue;
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << where << ": " << label->text().toStdString();
    }
}

class ProgramWindows : public ::testing::Test {
protected:
    void launch() {
        root = std::make_unique<CompositionRoot>(DesktopBackend::simulated, [] {});
        root->start();
        ASSERT_TRUE(runQtEventsUntil([&] { return root->app().launched(); }, 20s));
    }
    void TearDown() override {
        QApplication::setPalette(original);
        root.reset();
        for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
    }
    QWidget& openPreferences() {
        const auto* item = root->app().statusMenu().find("Préférences…");
        EXPECT_NE(item, nullptr);
        item->action();
        QApplication::processEvents();
        QWidget* window = visibleWindowTitled(QStringLiteral("Préférences"));
        EXPECT_NE(window, nullptr);
        return *window;
    }
    // Shows the tab the user would click, and lets its layout settle.
    static QWidget& showTab(QWidget& window, const QString& label) {
        auto* tabs = window.findChild<QTabWidget*>();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == label) tabs->setCurrentIndex(i);
        QApplication::processEvents();
        return *tabs->currentWidget();
    }

    ScratchHome home;
    const QPalette original = QApplication::palette();
    std::unique_ptr<CompositionRoot> root;
};

TEST_F(ProgramWindows, TheFirstLaunchShowsTheOnboardingWithItsRowsAndItsFinish) {
    launch();
    // It opens once the permission check has answered, off the main thread, a moment after the launch.
    QWidget* onboarding = nullptr;
    ASSERT_TRUE(runQtEventsUntil(
        [&] { return (onboarding = visibleWindowTitled(QStringLiteral("Bienvenue dans Murmurelle"))) != nullptr; },
        20s));
    EXPECT_EQ(onboarding->size(), QSize(540, 600));
    for (const char* title : {"Accessibilité", "Surveillance des entrées", "Enregistrement de l'écran",
                              "Modèle du murmure", "Modèle de traduction"})
        EXPECT_NE(labelReading(*onboarding, QString::fromUtf8(title)), nullptr) << title;
    // The simulated desktop grants the permissions; the suggestion model is not there yet.
    EXPECT_NE(buttonTitled(*onboarding, QStringLiteral("Télécharger (")), nullptr);
    QAbstractButton* finish = buttonTitled(*onboarding, QStringLiteral("Commencer à écrire"));
    ASSERT_NE(finish, nullptr);
    EXPECT_FALSE(finish->isEnabled()) << "the required model is missing";
    // Centred on the screen.
    const QRect screen = onboarding->screen()->availableGeometry();
    EXPECT_LE((onboarding->frameGeometry().center() - screen.center()).manhattanLength(), 40);
    // Nothing wider than the window: the content scrolls only downwards.
    auto* scroll = onboarding->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The finish stays in sight below the rows, never scrolled away.
    EXPECT_FALSE(scroll->isAncestorOf(finish));
    EXPECT_TRUE(onboarding->rect().contains(QRect(finish->mapTo(onboarding, QPoint(0, 0)), finish->size())));
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
    expectNothingClipped(*onboarding, "onboarding");
    picture(*onboarding, "program-onboarding-light");

    QApplication::setPalette(darkPalette());
    QApplication::processEvents();
    QLabel* intro = visibleChild<QLabel>(
        *onboarding, [](QLabel& l) { return l.text().startsWith(QStringLiteral("Murmurelle vit dans")); });
    ASSERT_NE(intro, nullptr);
    EXPECT_GT(drawnText(*intro).lightness(), 128) << "a secondary text stays readable on dark";
    picture(*onboarding, "program-onboarding-dark");

    // The way back from the preferences shows the same window again.
    onboarding->close();
    QWidget& preferences = openPreferences();
    QWidget& reglages = showTab(preferences, QStringLiteral("Réglages"));
    buttonTitled(reglages, QStringLiteral("Revoir les autorisations…"))->click();
    EXPECT_EQ(visibleWindowTitled(QStringLiteral("Bienvenue dans Murmurelle")), onboarding);
}

TEST_F(ProgramWindows, ThePreferencesHoldTheEightTabsInOrderAndNoneClips) {
    home.write(home.config() / "Murmurelle" / "defaults.json", R"({"onboardingDone": true})");
    launch();
    QWidget& window = openPreferences();
    auto* tabs = window.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i) labels << tabs->tabText(i);
    EXPECT_EQ(labels, (QStringList{"Murmure", "Traduction", "Ton", "Personnalisation", "Contexte", "Par application",
                                   "Réglages", "À propos"}));
    EXPECT_EQ(window.size(), QSize(660, 520));
    // All eight labels show at once, without the bar's scroll buttons.
    const QRect lastTab = tabs->tabBar()->tabRect(tabs->count() - 1);
    EXPECT_LE(lastTab.right(), tabs->tabBar()->width()) << "the last tab is cut";

    for (const bool dark : {false, true}) {
        if (dark) QApplication::setPalette(darkPalette());
        for (int i = 0; i < tabs->count(); ++i) {
            QWidget& page = showTab(window, tabs->tabText(i));
            const std::string name = "program-preferences-" + std::to_string(i + 1) + (dark ? "-dark" : "-light");
            SCOPED_TRACE(name);
            expectNothingClipped(page, name);
            picture(window, name);
        }
    }

    // The general settings: the master switch, the badge, the version on the last tab.
    QWidget& reglages = showTab(window, QStringLiteral("Réglages"));
    EXPECT_NE(buttonTitled(reglages, QStringLiteral("Murmurelle à l'écoute")), nullptr);
    EXPECT_NE(labelReading(reglages, QStringLiteral("Accès accordé — Murmurelle peut lire le champ et y murmurer.")),
              nullptr);
    QWidget& about = showTab(window, QStringLiteral("À propos"));
    EXPECT_NE(visibleChild<QLabel>(about, [](QLabel& l) { return l.text().startsWith(QStringLiteral("version ")); }),
              nullptr);
    buttonTitled(about, QStringLiteral("Ouvrir le journal"))->click();
    ASSERT_EQ(root->simulatedDesktop()->revealedFiles().size(), 1u);
    EXPECT_EQ(root->simulatedDesktop()->revealedFiles()[0].filename(), "Murmurelle.log");

    // The context tab's way to the desktop's Screen Recording page.
    root->simulatedDesktop()->setScreenRecording(false);
    root->simulatedDesktop()->setGrantScreenRecordingOnRequest(false);
    QWidget& context = showTab(window, QStringLiteral("Contexte"));
    auto* capture = visibleChild<QCheckBox>(
        context, [](QCheckBox& box) { return box.text() == QStringLiteral("Lire ce qui est à l'écran"); });
    ASSERT_NE(capture, nullptr);
    capture->click();
    ASSERT_TRUE(runQtEventsUntil([&] { return buttonTitled(context, QStringLiteral("Ouvrir les Réglages")); }, 5s));
    buttonTitled(context, QStringLiteral("Ouvrir les Réglages"))->click();
    EXPECT_EQ(root->simulatedDesktop()->openedPanes().back(), SettingsPane::screenRecording);
}

TEST_F(ProgramWindows, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    home.write(home.config() / "Murmurelle" / "defaults.json", R"({"onboardingDone": true})");
    launch();
    QWidget& window = openPreferences();
    showTab(window, QStringLiteral("Réglages"));
    // Our widgets have no meta-object of their own, so findChild cannot tell them apart.
    ReglagesTab* tab = nullptr;
    for (QWidget* child : window.findChildren<QWidget*>())
        if (!tab) tab = dynamic_cast<ReglagesTab*>(child);
    ASSERT_NE(tab, nullptr);
    QCheckBox& launch = tab->launchSwitch();
    EXPECT_FALSE(launch.isChecked());
    const fs::path entry = home.config() / "autostart" / "murmurelle.desktop";
    ASSERT_FALSE(fs::exists(entry));

    tab->findChild<QScrollArea*>()->ensureWidgetVisible(&launch);
    QTest::mouseClick(&launch, Qt::LeftButton, {}, QPoint(8, launch.height() / 2));
    ASSERT_TRUE(fs::exists(entry));
    std::ifstream in(entry);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("Exec=\""), std::string::npos);
    EXPECT_TRUE(launch.isChecked());

    // Leaving the tab and coming back reads the entry again.
    showTab(window, QStringLiteral("À propos"));
    showTab(window, QStringLiteral("Réglages"));
    EXPECT_TRUE(launch.isChecked());

    QTest::mouseClick(&launch, Qt::LeftButton, {}, QPoint(8, launch.height() / 2));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(launch.isChecked());
}

TEST_F(ProgramWindows, TheAccentReachesTheControlsAndFollowsASwitchToDark) {
    home.write(home.config() / "Murmurelle" / "defaults.json",
               R"({"onboardingDone": true, "personalizationEnabled": true, "personalizationOnboardingShown": true})");
    home.write(home.data() / "Murmurelle" / "allowlist.json",
               R"({"version": 1, "rules": [{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                   "bundleID": "org.example.mail", "titleRegex": "", "mode": "active"}]})");
    launch();
    QWidget& window = openPreferences();

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) QApplication::setPalette(darkPalette());  // with the window open
        QApplication::processEvents();
        const QColor accent = windows::sangDeBoeuf(dark);

        QWidget& personal = showTab(window, QStringLiteral("Personnalisation"));
        auto* slider = personal.findChild<QSlider*>();
        ASSERT_NE(slider, nullptr);
        ASSERT_TRUE(slider->isEnabled());
        slider->setValue(slider->maximum() / 2);
        EXPECT_EQ(slider->palette().color(QPalette::Highlight), accent);
        const QImage groove = slider->grab().toImage();
        EXPECT_GT(pixelsOf(groove, accent, 40), 5) << "the filled groove is drawn in the accent";
        EXPECT_EQ(pixelsOf(groove, QColor(48, 140, 198), 40), 0) << "no default blue";
        picture(window, dark ? "program-accent-slider-dark" : "program-accent-slider-light");

        QWidget& rules = showTab(window, QStringLiteral("Par application"));
        auto* table = rules.findChild<QTableWidget*>();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->rowCount(), 1);
        table->selectRow(0);
        table->setFocus();
        QApplication::processEvents();
        const QImage selection = table->viewport()->grab().toImage();
        EXPECT_GT(pixelsOf(selection, accent, 6), 200) << "the selected row is filled with the accent";
        picture(window, dark ? "program-accent-selection-dark" : "program-accent-selection-light");

        // Secondary texts are faded from the palette of the moment, not from the one at construction.
        QWidget& reglages = showTab(window, QStringLiteral("Réglages"));
        QLabel* shortcut = labelReading(reglages, QStringLiteral("Entrer / sortir de scène : Ctrl+Alt+Super+S"));
        ASSERT_NE(shortcut, nullptr);
        const int text = drawnText(*shortcut).lightness();
        const int background = shortcut->palette().color(shortcut->backgroundRole()).lightness();
        EXPECT_GT(std::abs(text - background), 60) << "readable: " << text << " on " << background;
        if (dark) {
            EXPECT_GT(text, background);
        }
    }
}

// The colour most pixels of a control's picture have: the background it is drawn on.
QColor commonest(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                      return a.second < b.second;
                  })->first);
}

// The strongest contrast any pixel of the area has against the background: the ink of a text or the
// outline of an indicator, antialiased edges aside.
double strongestContrast(const QImage& image, const QRect& area, const QColor& background) {
    double strongest = 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            strongest = std::max(strongest, windows::contrastRatio(image.pixelColor(x, y), background));
    return strongest;
}

// An icon theme with an icon for each tab, as a desktop's gives: Qt looks it up at each fromTheme.
class TabIconTheme {
public:
    TabIconTheme() : searchPaths_(QIcon::themeSearchPaths()), name_(QIcon::themeName()) {
        const fs::path theme = folder_ / "tab-icons";
        fs::create_directories(theme / "16x16");
        std::ofstream(theme / "index.theme")
            << "[Icon Theme]\nName=tab-icons\nDirectories=16x16\n\n[16x16]\nSize=16\nType=Fixed\n";
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(QColor(90, 140, 200));
        for (const char* name : {"weather-windy", "applications-internet", "format-text-bold", "user-identity",
                                 "edit-find", "view-list-details", "preferences-system", "help-about"})
            icon.save(QString::fromStdString((theme / "16x16" / (std::string(name) + ".png")).string()));
        QIcon::setThemeSearchPaths({QString::fromStdString(folder_.path().string())});
        QIcon::setThemeName(QStringLiteral("tab-icons"));
    }
    ~TabIconTheme() {
        QIcon::setThemeName(name_);
        QIcon::setThemeSearchPaths(searchPaths_);
    }

private:
    ScratchFolder folder_;
    QStringList searchPaths_;
    QString name_;
};

// A dark appearance with an icon theme, as GTK's dark theme through Qt's GTK platform theme gives: the
// destructive button reads on its button, unchecked boxes and radio buttons show on the groups' base
// and on the window, and the eight tabs still fit.
TEST_F(ProgramWindows, ADarkPaletteKeepsTheDestructiveButtonAndTheUncheckedBoxesReadable) {
    home.write(home.config() / "Murmurelle" / "defaults.json",
               R"({"onboardingDone": true, "personalizationEnabled": false})");
    const TabIconTheme icons;
    ASSERT_FALSE(QIcon::fromTheme(QStringLiteral("help-about")).isNull()) << "the test's icon theme is found";
    QApplication::setPalette(darkPalette());
    launch();
    QWidget& window = openPreferences();
    auto* tabs = window.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    const QRect lastTab = tabs->tabBar()->tabRect(tabs->count() - 1);
    EXPECT_LE(lastTab.right(), tabs->tabBar()->width()) << "the last tab is behind the scroll buttons";

    QWidget& personal = showTab(window, QStringLiteral("Personnalisation"));
    QAbstractButton* clear = buttonTitled(personal, QStringLiteral("Tout supprimer"));
    ASSERT_NE(clear, nullptr);
    const QImage button = clear->grab().toImage();
    const double ink = strongestContrast(button, button.rect().adjusted(4, 4, -4, -4), commonest(button));
    EXPECT_GE(ink, 3.0) << "« Tout supprimer… » on its button";
    picture(window, "program-dark-personalization");

    int indicators = 0;
    for (const char* label : {"Murmure", "Traduction", "Personnalisation", "Contexte", "Réglages"}) {
        QWidget& page = showTab(window, QString::fromUtf8(label));
        for (QAbstractButton* box : page.findChildren<QAbstractButton*>()) {
            const bool radio = qobject_cast<QRadioButton*>(box) != nullptr;
            if ((!radio && !qobject_cast<QCheckBox*>(box)) || !box->isVisible() || box->isChecked()) continue;
            auto* scroll = page.findChild<QScrollArea*>();
            if (scroll) scroll->ensureWidgetVisible(box);
            QApplication::processEvents();
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(
                radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, box);
            const QImage drawn = box->grab().toImage();
            EXPECT_GE(strongestContrast(drawn, indicator, commonest(drawn)), 3.0)
                << label << ": " << box->text().toStdString();
            ++indicators;
        }
        picture(window, std::string("program-dark-") + label);
    }
    EXPECT_GE(indicators, 5) << "unchecked boxes and radio buttons were measured";
}

// A 1024 × 600 screen with a panel at the bottom: the onboarding fits the free area with its title
// bar, its rows scroll, and its finish stays in sight.
TEST_F(ProgramWindows, TheOnboardingFitsASmallScreenWithItsTitleBar) {
    launch();
    QWidget* onboarding = nullptr;
    ASSERT_TRUE(runQtEventsUntil(
        [&] { return (onboarding = visibleWindowTitled(QStringLiteral("Bienvenue dans Murmurelle"))) != nullptr; },
        20s));
    const QRect freeArea(0, 0, 1024, 600 - 32);
    fitOnScreen(*onboarding, QSize(540, 600), freeArea);
    QApplication::processEvents();
    const QRect frame = onboarding->frameGeometry();
    EXPECT_LE(onboarding->height() + 38, freeArea.height()) << "room for a title bar";
    EXPECT_GE(frame.top(), freeArea.top());
    EXPECT_LE(frame.bottom(), freeArea.bottom());
    EXPECT_EQ(onboarding->width(), 540);
    QAbstractButton* finish = buttonTitled(*onboarding, QStringLiteral("Commencer à écrire"));
    ASSERT_NE(finish, nullptr);
    EXPECT_TRUE(onboarding->rect().contains(QRect(finish->mapTo(onboarding, QPoint(0, 0)), finish->size())));
    auto* scroll = onboarding->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible()) << "the rows scroll in the smaller window";
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
    picture(*onboarding, "program-onboarding-1024x600");
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A notch of the mouse wheel as the window system delivers it: a spontaneous event, which Qt offers to
// the parents of a widget that ignores it (one sent by the program itself goes to the widget only).
void turnWheel(QWidget& widget, int notch) {
    const QPointF at = widget.rect().center();
    QWheelEvent wheel(at, widget.mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(&widget, &wheel);
    QApplication::processEvents();
}

// Counts the wheel events that reach a widget.
class WheelCounter final : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Wheel) ++count;
        return false;
    }
};

// Scrolling a tab with the pointer over its pickers: each notch goes to the page, which scrolls where it
// can, and none changes a choice.
TEST_F(ProgramWindows, TheWheelOverAPickerScrollsThePageAndChangesNoSetting) {
    home.write(home.config() / "Murmurelle" / "defaults.json", R"({"onboardingDone": true})");
    launch();
    QWidget& window = openPreferences();
    const fs::path defaults = home.config() / "Murmurelle" / "defaults.json";
    auto* bar = window.findChild<QTabWidget*>()->tabBar();
    int pickers = 0;
    for (const auto* label : {"Murmure", "Traduction"}) {
        QWidget& page = showTab(window, QString::fromUtf8(label));
        auto* scroll = page.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr) << label;
        WheelCounter reached;
        scroll->viewport()->installEventFilter(&reached);
        QScrollBar& pageBar = *scroll->verticalScrollBar();
        for (QComboBox* picker : page.findChildren<QComboBox*>()) {
            bar->setFocus();  // the pointer is over the picker, the keyboard elsewhere
            scroll->ensureWidgetVisible(picker);
            QApplication::processEvents();
            SCOPED_TRACE(picker->currentText().toStdString());
            const int chosen = picker->currentIndex();
            for (const int notch : {-120, 120}) {
                const int at = pageBar.value();
                const int reachedBefore = reached.count;
                turnWheel(*picker, notch);
                EXPECT_EQ(picker->currentIndex(), chosen);
                EXPECT_EQ(reached.count, reachedBefore + 1) << "the page takes the notch";
                if ((notch < 0 && at < pageBar.maximum()) || (notch > 0 && at > pageBar.minimum())) {
                    EXPECT_NE(pageBar.value(), at) << label << " notch " << notch;
                }
            }
            ++pickers;
        }
        scroll->viewport()->removeEventFilter(&reached);
        picture(window, std::string("program-wheel-") + label);
    }
    EXPECT_EQ(pickers, 5) << "length, accept-all; model, commit and cycle keys";
    // None of their settings was written (the launch's own clean-ups write theirs meanwhile).
    const std::string written = fileText(defaults);
    for (const char* key : {"completionLength", "acceptAllKey", "translationModel", "commitKey", "targetCycleKey"})
        EXPECT_EQ(written.find(key), std::string::npos) << key << " in " << written;
}

// Every text of every window, and of the status menu, as a user reads it.
QStringList textsOf(QWidget& window) {
    QStringList texts{window.windowTitle(), window.toolTip()};
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        texts << widget->toolTip();
        if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
        if (auto* line = qobject_cast<QLineEdit*>(widget)) texts << line->placeholderText();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) texts << plain->placeholderText();
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
        if (auto* table = qobject_cast<QTableWidget*>(widget))
            for (int i = 0; i < table->columnCount(); ++i)
                if (auto* header = table->horizontalHeaderItem(i)) texts << header->text();
    }
    for (QAction* action : window.findChildren<QAction*>()) texts << action->text();
    if (auto* menu = qobject_cast<QMenu*>(&window))
        for (QAction* action : menu->actions()) texts << action->text();
    return texts;
}

TEST_F(ProgramWindows, NoTextNamesTheMacOrItsKeySymbols) {
    home.write(home.config() / "Murmurelle" / "defaults.json",
               R"({"personalizationEnabled": true, "personalizationOnboardingShown": true})");
    launch();
    ASSERT_TRUE(runQtEventsUntil([] { return visibleWindowTitled(QStringLiteral("Bienvenue dans Murmurelle")); }, 20s));
    QWidget& window = openPreferences();
    for (const char* label :
         {"Murmure", "Traduction", "Ton", "Personnalisation", "Contexte", "Par application", "Réglages", "À propos"})
        showTab(window, QString::fromUtf8(label));
    buttonTitled(showTab(window, QStringLiteral("Personnalisation")), QStringLiteral("Consulter…"))->click();
    // The rule sheets, with their placeholders.
    for (const char* label : {"Ton", "Par application"})
        for (QAbstractButton* button : showTab(window, QString::fromUtf8(label)).findChildren<QAbstractButton*>())
            if (button->accessibleName() == QStringLiteral("Ajouter une règle")) button->click();
    root->app().statusMenu().find("Instructions personnalisées…")->action();
    QApplication::processEvents();

    // Nor a program, an application id or a key of the Mac's: the menu's keys are Ctrl+, and Ctrl+Q.
    const QRegularExpression mac(
        QStringLiteral("\\bmac(os)?\\b|\\bcmd\\b|\\bmeta\\b|[⌘⌃⌥⇧]|xcode|com\\.apple\\.|slackmacgap|Super\\+[,Q]"),
        QRegularExpression::CaseInsensitiveOption);
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() && !qobject_cast<QMenu*>(top)) continue;
        ++windows;
        for (const QString& text : textsOf(*top))
            EXPECT_FALSE(mac.match(text).hasMatch()) << top->windowTitle().toStdString() << ": " << text.toStdString();
    }
    EXPECT_GE(windows, 5) << "onboarding, preferences, history, instructions and the status menu";
    for (const auto& item : root->app().statusMenu().items)
        EXPECT_FALSE(mac.match(QString::fromStdString(item.title)).hasMatch()) << item.title;
    // Placeholders are no text of the widget's, and a tray menu's keys stand after its titles.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (const QLineEdit* edit : top->findChildren<QLineEdit*>()) {
            EXPECT_FALSE(mac.match(edit->placeholderText()).hasMatch()) << edit->placeholderText().toStdString();
        }
        if (auto* menu = qobject_cast<QMenu*>(top)) {
            for (const QAction* action : menu->actions()) {
                EXPECT_FALSE(mac.match(action->text()).hasMatch()) << action->text().toStdString();
            }
        }
    }
}

// A window manager that binds the cycle key itself: the program cannot take it, and says so where the
// user looks, until another key is chosen.
TEST_F(ProgramWindows, AKeyTheDesktopHoldsIsToldInTheMenuAndUnderItsPicker) {
    home.write(home.config() / "Murmurelle" / "defaults.json", R"({"onboardingDone": true})");
    launch();
    // The row just above the preferences.
    const auto refusedRow = [&]() -> const MenuItem* {
        const auto& items = root->app().statusMenu().items;
        for (std::size_t i = 1; i < items.size(); ++i)
            if (items[i].title == "Préférences…") return &items[i - 1];
        return nullptr;
    };
    ASSERT_NE(refusedRow(), nullptr);
    EXPECT_TRUE(refusedRow()->hidden);

    const KeyChord superShiftRight{keycode::rightArrow, keyflag::command | keyflag::shift};
    root->simulatedDesktop()->holdKeyElsewhere(superShiftRight, true);
    ASSERT_TRUE(runQtEventsUntil([&] { return !refusedRow()->hidden; }, 5s));
    EXPECT_EQ(refusedRow()->title, "⚠ Touche prise par le bureau : Super+Maj+→ — en choisir une autre…");
    // The tray's own menu shows the row too.
    bool shownInTray = false;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(top))
            for (QAction* action : menu->actions())
                if (action->isVisible() && action->text().startsWith(QStringLiteral("⚠ Touche prise")))
                    shownInTray = true;
    EXPECT_TRUE(shownInTray);

    // The row opens the preferences on the tab where that key is chosen.
    refusedRow()->action();
    QApplication::processEvents();
    QWidget* window = visibleWindowTitled(QStringLiteral("Préférences"));
    ASSERT_NE(window, nullptr);
    auto* tabs = window->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Traduction"));
    QWidget& translation = showTab(*window, QStringLiteral("Traduction"));
    QLabel* note =
        visibleChild<QLabel>(translation, [](QLabel& l) { return l.text().startsWith(QStringLiteral("⚠")); });
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("Super+Maj+→"))) << note->text().toStdString();
    translation.findChild<QScrollArea*>()->ensureWidgetVisible(note);
    expectNothingClipped(translation, "refused key");
    picture(*window, "program-refused-cycle-key");

    // Another key: taken, and the warnings go.
    QComboBox* cycle = nullptr;
    for (QComboBox* combo : translation.findChildren<QComboBox*>())
        if (combo->currentText() == QStringLiteral("Super+Maj+→")) cycle = combo;
    ASSERT_NE(cycle, nullptr);
    cycle->setCurrentIndex(cycle->findText(QStringLiteral("Ctrl+→")));
    ASSERT_TRUE(runQtEventsUntil([&] { return refusedRow()->hidden; }, 5s));
    EXPECT_FALSE(note->isVisible());
    EXPECT_NE(fileText(home.config() / "Murmurelle" / "defaults.json").find(R"("targetCycleKey": "ctrlRight")"),
              std::string::npos);
}

}  // namespace
}  // namespace murmurelle::testing
