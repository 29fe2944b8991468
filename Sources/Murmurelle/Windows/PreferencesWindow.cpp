#include "Murmurelle/Windows/PreferencesWindow.h"

#include "Murmurelle/Windows/AboutTab.h"
#include "Murmurelle/Windows/Accent.h"
#include "Murmurelle/Windows/AllowlistTab.h"
#include "Murmurelle/Windows/MurmureTab.h"
#include "Murmurelle/Windows/PersonalizationTab.h"
#include "Murmurelle/Windows/ReglagesTab.h"
#include "Murmurelle/Windows/ToneTab.h"
#include "Murmurelle/Windows/TranslationTab.h"
#include "Murmurelle/Windows/WindowStyle.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QProxyStyle>
#include <QTabBar>
#include <QVBoxLayout>

namespace murmurelle::windows {

namespace {

// Eight labels side by side in 620 points: narrower padding around each label than the style's.
class NarrowTabsStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace) return 12;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

PreferencesRoot::PreferencesRoot(PreferencesStore& store, const Environment& environment,
                                 const PreferencesCallbacks& callbacks, const ScreenRecordingAccess& access,
                                 const PreferencesDesktop& desktop, Executor& mainExecutor, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    tabs_ = new QTabWidget;
    // Eight labels side by side in 620 points need a smaller type and padding. A font and a style, not a
    // style sheet: a style sheet would keep the palette, and with it the accent and a dark appearance,
    // from the tabs' controls.
    QTabBar& bar = *tabs_->tabBar();
    QFont small = bar.font();
    small.setPointSizeF(8.5);
    bar.setFont(small);
    auto* narrow = new NarrowTabsStyle(QApplication::style()->name());
    narrow->setParent(&bar);
    bar.setStyle(narrow);
    layout->addWidget(tabs_);
    setFixedSize(width, height);

    const bool screenRecording = access.hasPermission && access.hasPermission();
    ScreenRecordingAccess contextAccess = access;
    contextAccess.settings = &desktop.access.settings;
    const struct {
        QString label;
        QString symbol;  // a desktop icon-theme name
        QWidget* widget;
    } placed[] = {
        {QStringLiteral("Murmure"), QStringLiteral("weather-windy"),
         new MurmureTab(store, environment, desktop.refusedKeys)},
        {QStringLiteral("Traduction"), QStringLiteral("applications-internet"),
         new TranslationTab(store, desktop.refusedKeys)},
        {QStringLiteral("Ton"), QStringLiteral("format-text-bold"), new ToneTab(store)},
        {QStringLiteral("Personnalisation"), QStringLiteral("user-identity"),
         new PersonalizationTab(store, callbacks.onOpenHistoryViewer, callbacks.onClearPersonalization, mainExecutor)},
        {QStringLiteral("Contexte"), QStringLiteral("edit-find"),
         new EnrichmentTab(store, callbacks.onCaptureToggle, contextAccess, screenRecording)},
        {QStringLiteral("Par application"), QStringLiteral("view-list-details"), new AllowlistTab(store)},
        {QStringLiteral("Réglages"), QStringLiteral("preferences-system"),
         new ReglagesTab(store, desktop.access, desktop.loginItem, callbacks.onOpenOnboarding)},
        {QStringLiteral("À propos"), QStringLiteral("help-about"),
         new AboutTab(desktop.access.settings, desktop.logFile)},
    };
    for (const auto& tab : placed) tabs_->addTab(tab.widget, QIcon::fromTheme(tab.symbol), tab.label);
    // An icon theme gives most tabs an icon, which the eight labels have no room for: the bar would
    // hide the last ones behind its scroll buttons. The labels stay, the icons go.
    if (bar.sizeHint().width() > width - layout->contentsMargins().left() - layout->contentsMargins().right())
        for (int i = 0; i < tabs_->count(); ++i) tabs_->setTabIcon(i, QIcon());
    takeWheelOnlyWhenFocused(*this);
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
                                     PreferencesDesktop desktop, Executor& mainExecutor)
    : store_(store),
      environment_(environment),
      callbacks_(std::move(callbacks)),
      access_(std::move(access)),
      desktop_(std::move(desktop)),
      mainExecutor_(mainExecutor) {}

PreferencesWindow::~PreferencesWindow() = default;

void PreferencesWindow::show() {
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    auto window = std::make_unique<QWidget>(
        nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    window->setWindowTitle(QStringLiteral("Préférences"));
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    root_ = new PreferencesRoot(store_, environment_, callbacks_, access_, desktop_, mainExecutor_);
    layout->addWidget(root_);
    window->setFixedSize(PreferencesRoot::width, PreferencesRoot::height);
    centreOnScreen(*window);
    window_ = std::move(window);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void PreferencesWindow::showTab(const QString& label) {
    show();
    if (QWidget* tab = root_->tab(label)) root_->tabs().setCurrentWidget(tab);
}

}  // namespace murmurelle::windows
