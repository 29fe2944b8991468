/*
 * Builds a tray icon and its menu from a plain menu model, and paints the icon of each state from
 * vector paths. `install` makes one action per item, in model order, then the tray. `refresh`
 * later rewrites those actions by position, so the items must keep the order and kinds they were
 * installed with. The state asked for is stored apart from the tray, so `setIcon` may come before
 * `install`, which then draws it.
 */
#include "Murmurelle/QtStatusItem.h"

#include "MurmurelleInput/KeyNames.h"
#include "MurmurelleOverlay/LivretPalette.h"
#include "MurmurellePlatform/KeyEvent.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSystemTrayIcon>

namespace murmurelle {

namespace {

// The speech bubble of the monochrome looks, on a 24-unit grid: a rounded body and a tail at the
// bottom left.
QPainterPath bubble() {
    // The tail starts inside the body (at y 16, while the body ends at 17.5), so the union is a
    // single outline. Stroked as two paths, the seam between them would show.
    QPainterPath path;
    path.addRoundedRect(QRectF(2.5, 3.5, 19, 14), 5, 5);
    QPainterPath tail;
    tail.moveTo(6, 16);
    tail.lineTo(4.5, 21);
    tail.lineTo(11, 17);
    tail.closeSubpath();
    return path.united(tail);
}

// The three lines of text inside the bubble.
QPainterPath textLines() {
    QPainterPath path;
    path.addRoundedRect(QRectF(6.5, 7, 11, 1.6), 0.8, 0.8);
    path.addRoundedRect(QRectF(6.5, 9.9, 11, 1.6), 0.8, 0.8);
    path.addRoundedRect(QRectF(6.5, 12.8, 7, 1.6), 0.8, 0.8);
    return path;
}

// An almond of two curves that peak at y 6.75 and 17.25, with the pupil (8.4 to 15.6) cut out so
// that the tray shows through it.
QPainterPath eye() {
    QPainterPath path;
    path.moveTo(1.5, 12);
    path.cubicTo(5, 5, 19, 5, 22.5, 12);
    path.cubicTo(19, 19, 5, 19, 1.5, 12);
    path.closeSubpath();
    QPainterPath pupil;
    pupil.addEllipse(QPointF(12, 12), 3.6, 3.6);
    return path.subtracted(pupil);
}

// `disabled` and `coulisse` share one drawing: only this opacity tells them apart.
double opacityOf(IconState state) {
    switch (state) {
        case IconState::disabled: return 0.35;
        case IconState::coulisse: return 0.55;
        default: return 1;
    }
}

// Control and shift with the key `k` give "Ctrl+Shift+K"; the portable format reads these names
// whatever the user's language.
QKeySequence sequenceOf(const KeyEquivalent& shortcut) {
    // As the desktop backend maps the keys: Control is Ctrl, Option is Alt, Command is Super.
    QString text;
    if (shortcut.modifiers & keyflag::control) text += QStringLiteral("Ctrl+");
    if (shortcut.modifiers & keyflag::option) text += QStringLiteral("Alt+");
    if (shortcut.modifiers & keyflag::shift) text += QStringLiteral("Shift+");
    if (shortcut.modifiers & keyflag::command) text += QStringLiteral("Meta+");
    text += QString::fromStdString(shortcut.key).toUpper();
    return QKeySequence(text, QKeySequence::PortableText);
}

// The title, and after a tab the shortcut as the keyboard names it: Qt would write "Meta" for Super.
QString actionText(const MenuItem& item) {
    QString text = QString::fromStdString(item.title);
    // A menu shows what follows a tab in its shortcut column, and takes it instead of the text of
    // the action's own key sequence.
    if (item.shortcut)
        text += QLatin1Char('\t') +
                QString::fromStdString(keyName(QString::fromStdString(item.shortcut->key).toUpper().toStdString(),
                                               item.shortcut->modifiers));
    return text;
}

// A platform without a screen never gets a tray: waiting for one there only makes Qt complain.
bool canEverHaveATray() {
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

QColor trayForeground() {
    return QApplication::palette().color(QPalette::WindowText);
}

// Below half the lightness counts as dark: a window colour of (45, 45, 45) has about 0.18. Like
// the foreground, it is read at each drawing, so a changed theme shows at the next one.
bool trayIsDark() {
    return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

}  // namespace

QPixmap drawStatusIcon(IconState state, int size, const QColor& foreground, bool dark) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The paths are in 24 units, so the pen of 1.8 comes out 1.2 pixels wide at size 16 and 3.6 at
    // size 48.
    painter.scale(size / 24.0, size / 24.0);
    painter.setOpacity(opacityOf(state));
    painter.setPen(Qt::NoPen);
    switch (state) {
        case IconState::disabled:
        case IconState::coulisse: {
            painter.setPen(QPen(foreground, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(bubble());
            break;
        }
        case IconState::listening:
            painter.setPen(QPen(foreground, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(bubble());
            // With the pen still on, a stroke of 1.8 would add 0.9 on each side of the lines and
            // close the gaps of 1.3 between them.
            painter.setPen(Qt::NoPen);
            painter.setBrush(foreground);
            painter.drawPath(textLines());
            break;
        case IconState::murmure:
            painter.setBrush(LivretPalette::accent(dark).toQColor());
            painter.drawPath(bubble().subtracted(textLines()));
            break;
        case IconState::capturing:
            painter.setBrush(QColor(0, 122, 255));
            painter.drawPath(eye());
            break;
    }
    return pixmap;
}

QtStatusItem::QtStatusItem() = default;
QtStatusItem::~QtStatusItem() = default;

bool QtStatusItem::install(MenuModel model) {
    model_ = std::move(model);
    menu_ = std::make_unique<QMenu>();
    actions_.clear();
    for (const auto& item : model_.items) {
        QAction* action = nullptr;
        switch (item.kind) {
            case MenuItem::Kind::separator: action = menu_->addSeparator(); break;
            case MenuItem::Kind::label:
                action = menu_->addAction(QString::fromStdString(item.title));
                action->setEnabled(false);
                break;
            case MenuItem::Kind::command:
                action = menu_->addAction(actionText(item));
                action->setEnabled(item.enabled);
                if (item.shortcut) action->setShortcut(sequenceOf(*item.shortcut));
                // The callback is copied into the connection: a later `refresh` changes the text
                // and the state of a command, not what it runs.
                QObject::connect(action, &QAction::triggered, menu_.get(), [run = item.action] {
                    if (run) run();
                });
                break;
        }
        // A hidden item still gets its action, or the positions that `refresh` relies on would
        // shift.
        action->setVisible(!item.hidden);
        actions_.push_back(action);
    }
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
        if (model_.willOpen) model_.willOpen();
    });
    // Made even without a tray: Qt shows it once one appears, with the icon of the state asked last.
    tray_ = std::make_unique<QSystemTrayIcon>();
    // The tray does not own the menu; `menu_` is declared before `tray_`, so it is destroyed after
    // it.
    tray_->setContextMenu(menu_.get());
    // A left click opens the same menu: on Linux desktops that is what a status icon does.
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, menu_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) menu_->popup(QCursor::pos());
                     });
    tray_->setToolTip(QStringLiteral("Murmurelle"));
    drawIcon();
    if (canEverHaveATray()) tray_->show();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Before `install` there are no actions and nothing happens; items beyond the shorter of the two
// lists are left alone.
void QtStatusItem::refresh(const MenuModel& model) {
    for (std::size_t i = 0; i < actions_.size() && i < model.items.size(); ++i) {
        const auto& item = model.items[i];
        model_.items[i].title = item.title;
        model_.items[i].hidden = item.hidden;
        if (item.kind == MenuItem::Kind::separator) continue;
        actions_[i]->setText(actionText(item));
        // A label stays disabled as `install` made it, whatever its `enabled` says.
        if (item.kind == MenuItem::Kind::command) actions_[i]->setEnabled(item.enabled);
        actions_[i]->setVisible(!item.hidden);
    }
}

void QtStatusItem::setIcon(IconState state) {
    state_ = state;
    drawIcon();
}

void QtStatusItem::drawIcon() {
    if (!tray_) return;  // installed later, with this state
    const IconState state = state_.value_or(IconState::coulisse);
    QIcon icon;
    for (const int size : {16, 22, 32, 48}) icon.addPixmap(drawStatusIcon(state, size, trayForeground(), trayIsDark()));
    tray_->setIcon(icon);
}

}  // namespace murmurelle
