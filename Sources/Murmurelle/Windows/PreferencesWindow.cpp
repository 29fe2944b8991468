#include "Murmurelle/Windows/PreferencesWindow.h"

#include "Murmurelle/Windows/Accent.h"
#include "Murmurelle/Windows/AllowlistTab.h"
#include "Murmurelle/Windows/MurmureTab.h"
#include "Murmurelle/Windows/PersonalizationTab.h"
#include "Murmurelle/Windows/ToneTab.h"
#include "Murmurelle/Windows/TranslationTab.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace murmurelle::windows {

namespace {

struct PlacedTab {
    int place;
    QString label;
    QString symbol;
    QWidget* widget;
};

}  // namespace

PreferencesRoot::PreferencesRoot(PreferencesStore& store, const Environment& environment,
                                 const PreferencesCallbacks& callbacks, const ScreenRecordingAccess& access,
                                 Executor& mainExecutor, const std::vector<ExtraTab>& extraTabs, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    tabs_ = new QTabWidget;
    // Eight labels side by side in 620 points: a smaller type and padding so that they all show.
    tabs_->setStyleSheet(QStringLiteral("QTabBar { font-size: 8.5pt; } QTabBar::tab { padding: 4px 5px; }"));
    layout->addWidget(tabs_);
    setFixedSize(width, height);

    const bool screenRecording = access.hasPermission && access.hasPermission();
    std::vector<PlacedTab> placed = {
        {1, QStringLiteral("Murmure"), QStringLiteral("weather-windy"), new MurmureTab(store, environment)},
        {2, QStringLiteral("Traduction"), QStringLiteral("applications-internet"), new TranslationTab(store)},
        {3, QStringLiteral("Ton"), QStringLiteral("format-text-bold"), new ToneTab(store)},
        {4, QStringLiteral("Personnalisation"), QStringLiteral("user-identity"),
         new PersonalizationTab(store, callbacks.onOpenHistoryViewer, callbacks.onClearPersonalization, mainExecutor)},
        {5, QStringLiteral("Contexte"), QStringLiteral("edit-find"),
         new EnrichmentTab(store, callbacks.onCaptureToggle, access, screenRecording)},
        {6, QStringLiteral("Par application"), QStringLiteral("view-list-details"), new AllowlistTab(store)},
    };
    for (const auto& extra : extraTabs) placed.push_back({extra.place, extra.label, extra.symbol, extra.make()});
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.place < b.place; });
    for (const auto& tab : placed) tabs_->addTab(tab.widget, QIcon::fromTheme(tab.symbol), tab.label);
    applyAccent(*this);
}

QWidget* PreferencesRoot::tab(const QString& label) const {
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabText(i) == label) return tabs_->widget(i);
    return nullptr;
}

// A switch between a light and a dark palette recolours the accent.
void PreferencesRoot::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyAccent(*this);
    QWidget::changeEvent(event);
}

PreferencesWindow::PreferencesWindow(PreferencesStore& store, const Environment& environment,
                                     PreferencesCallbacks callbacks, ScreenRecordingAccess access,
                                     Executor& mainExecutor)
    : store_(store),
      environment_(environment),
      callbacks_(std::move(callbacks)),
      access_(std::move(access)),
      mainExecutor_(mainExecutor) {}

PreferencesWindow::~PreferencesWindow() = default;

void PreferencesWindow::addTab(ExtraTab tab) { extraTabs_.push_back(std::move(tab)); }

void PreferencesWindow::show() {
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                         Qt::WindowMinimizeButtonHint);
    window->setWindowTitle(QStringLiteral("Préférences"));
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    root_ = new PreferencesRoot(store_, environment_, callbacks_, access_, mainExecutor_, extraTabs_);
    layout->addWidget(root_);
    window->setFixedSize(PreferencesRoot::width, PreferencesRoot::height);
    if (const auto* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window_ = std::move(window);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace murmurelle::windows
