#include "Murmurelle/QtSurfaces.h"

#include "Murmurelle/Windows/CustomInstructionsWindow.h"
#include "MurmurelleOverlay/CarnetWindow.h"
#include "MurmurelleOverlay/OverlayWindow.h"
#include "MurmurelleOverlay/PresenceIndicatorWindow.h"
#include "MurmurelleOverlay/TranslationHUDWindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

namespace murmurelle {

namespace {

struct QtGhost final : GhostSurface {
    QtGhost(const OverlayDesktop& desktop, TextMeasurement& measurement, const Environment& environment)
        : window(desktop, measurement, environment) {}
    bool isVisible() const override { return window.isVisible(); }
    void hide() override { window.hide(); }
    OverlayWindow window;
};

struct QtPresence final : PresenceSurface {
    explicit QtPresence(const OverlayDesktop& desktop) : window(desktop) {}
    void hide() override { window.hide(); }
    PresenceIndicatorWindow window;
};

struct QtCard final : TranslationCardSurface {
    QtCard(const OverlayDesktop& desktop, Executor& main, const Clock& clock) : window(desktop, main, clock) {}
    void setOnMoved(MovedHandler handler) override { window.onMoved = std::move(handler); }
    TranslationHUDWindow window;
};

struct QtCarnet final : UsageCardSurface {
    QtCarnet(const OverlayDesktop& desktop, Executor& main, const Clock& clock) : window(desktop, main, clock) {}
    bool isVisible() const override { return window.isVisible(); }
    void hide() override { window.hide(); }
    CarnetWindow window;
};

QIcon iconFor(IconState state) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent(140, 43, 33);
    const QColor colour = state == IconState::disabled ? QColor(150, 150, 150) : accent;
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(4, 4, 24, 24));
    if (state == IconState::murmure || state == IconState::capturing) {
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(12, 12, 8, 8));
    }
    return QIcon(pixmap);
}

// The status item. On a desktop without a tray (the offscreen platform, some window managers) it
// says so and the program goes on; quitting then goes through the signals.
struct QtStatusMenu final : StatusMenuSurface {
    bool install(MenuModel model) override {
        menu = std::make_unique<QMenu>();
        for (auto& item : model.items) {
            switch (item.kind) {
                case MenuItem::Kind::separator: menu->addSeparator(); break;
                case MenuItem::Kind::label: menu->addAction(QString::fromStdString(item.title))->setEnabled(false); break;
                case MenuItem::Kind::command: {
                    QAction* action = menu->addAction(QString::fromStdString(item.title));
                    action->setEnabled(item.enabled);
                    QObject::connect(action, &QAction::triggered, menu.get(), [run = item.action] {
                        if (run) run();
                    });
                    break;
                }
            }
        }
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
        tray = std::make_unique<QSystemTrayIcon>();
        tray->setContextMenu(menu.get());
        tray->setToolTip(QStringLiteral("Murmurelle"));
        tray->setIcon(iconFor(IconState::listening));
        tray->show();
        return true;
    }
    void setIcon(IconState state) override {
        if (tray) tray->setIcon(iconFor(state));
    }
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<QSystemTrayIcon> tray;
};

// Until the onboarding window exists: a small window that says what to do next.
struct PlaceholderOnboarding final : OnboardingSurface {
    explicit PlaceholderOnboarding(OnboardingSetup s) : setup(std::move(s)) {}
    void show() override {
        if (!window) {
            window = std::make_unique<QWidget>();
            window->setWindowTitle(QStringLiteral("Bienvenue dans Murmurelle"));
            auto* layout = new QVBoxLayout(window.get());
            const bool ready = setup.ghostReady && setup.ghostReady();
            layout->addWidget(new QLabel(ready ? QStringLiteral("Le modèle de suggestion est prêt.")
                                               : QStringLiteral("Le modèle de suggestion n'est pas encore installé.")));
        }
        window->show();
        window->raise();
    }
    OnboardingSetup setup;
    std::unique_ptr<QWidget> window;
};

}  // namespace

QtSurfaces::QtSurfaces(Executor& main, const Clock& clock, const Environment& environment, UserDefaults& defaults)
    : main_(main), clock_(clock), environment_(environment), defaults_(defaults), desktop_(qtOverlayDesktop()) {}

std::unique_ptr<GhostSurface> QtSurfaces::makeGhost() {
    auto ghost = std::make_unique<QtGhost>(desktop_, measurement_, environment_);
    ghost_ = &ghost->window;
    return ghost;
}
std::unique_ptr<PresenceSurface> QtSurfaces::makePresence() { return std::make_unique<QtPresence>(desktop_); }
std::unique_ptr<TranslationCardSurface> QtSurfaces::makeTranslationCard() {
    return std::make_unique<QtCard>(desktop_, main_, clock_);
}
std::unique_ptr<UsageCardSurface> QtSurfaces::makeUsageCard() {
    return std::make_unique<QtCarnet>(desktop_, main_, clock_);
}
std::unique_ptr<StatusMenuSurface> QtSurfaces::makeStatusMenu() { return std::make_unique<QtStatusMenu>(); }
std::unique_ptr<OnboardingSurface> QtSurfaces::makeOnboarding(OnboardingSetup setup) {
    return std::make_unique<PlaceholderOnboarding>(std::move(setup));
}
std::unique_ptr<InstructionsEditorSurface> QtSurfaces::makeInstructionsEditor() {
    return std::make_unique<CustomInstructionsWindow>(defaults_);
}

}  // namespace murmurelle
