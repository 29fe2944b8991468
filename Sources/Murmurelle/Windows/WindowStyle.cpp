#include "Murmurelle/Windows/WindowStyle.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace murmurelle {

bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor Brand::cue(const QPalette& palette) {
    return isDarkPalette(palette) ? QColor(208, 106, 93) : QColor(140, 43, 33);
}

QColor Brand::inkRed() {
    return QColor(140, 43, 33);
}

QFont Brand::serif(double pointSize, QFont::Weight weight) {
    QFont font;
    font.setStyleHint(QFont::Serif);
    font.setFamilies({QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif"), QStringLiteral("serif")});
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QFont Brand::serifItalic(double pointSize) {
    QFont font = serif(pointSize);
    font.setItalic(true);
    return font;
}

QFont sizedInPixels(QFont font, double size) {
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    return font;
}

QColor inkColor(const QPalette& palette, Ink ink) {
    QColor color = palette.color(QPalette::WindowText);
    if (ink == Ink::secondary) color.setAlphaF(0.6);
    if (ink == Ink::tertiary) color.setAlphaF(0.38);
    return color;
}

namespace {

constexpr const char* inkProperty = "murmurelleInk";

// The palette a label would have without a text colour of its own: its parent's, or the
// application's for a label on its own.
QPalette inheritedPalette(const QWidget& widget) {
    return widget.parentWidget() ? widget.parentWidget()->palette() : QApplication::palette(&widget);
}

void recolour(QLabel& label) {
    const QVariant ink = label.property(inkProperty);
    if (!ink.isValid()) return;
    const QColor colour = inkColor(inheritedPalette(label), static_cast<Ink>(ink.toInt()));
    if (label.palette().color(QPalette::WindowText) == colour && label.palette().color(QPalette::Text) == colour)
        return;
    // Both roles: inside a group drawn on the base colour a label writes with Text, not WindowText.
    QPalette palette = label.palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    label.setPalette(palette);
}

// A label whose palette sets its own text colour no longer takes its parent's: the faded ink is
// worked out again from the parent's palette at each change, so a switch to a dark appearance with
// the window open (or a move into another parent) never leaves dark grey on dark.
class InkFollower final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            recolour(static_cast<QLabel&>(*watched));
        return false;
    }
};

}  // namespace

void setFixedTextColor(QWidget& widget, const QColor& colour) {
    widget.setProperty(inkProperty, QVariant());
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

void setInk(QLabel& label, Ink ink) {
    if (!label.property(inkProperty).isValid()) label.installEventFilter(new InkFollower(&label));
    label.setProperty(inkProperty, static_cast<int>(ink));
    recolour(label);
}

namespace {
QFont sized(double pointSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}
}  // namespace

QFont headlineFont() {
    return sized(10.5, QFont::DemiBold);
}
QFont calloutFont() {
    return sized(9.5);
}
QFont bodyFont() {
    return sized(10);
}
QFont captionFont() {
    return sized(8.5);
}

QFont monospacedFont(double pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(pointSize);
    return font;
}

QLabel* calloutLabel(const QString& text, Ink ink, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(calloutFont());
    label->setWordWrap(true);
    setInk(*label, ink);
    return label;
}

QLabel* headlineLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(headlineFont());
    return label;
}

QVBoxLayout* addFormSection(QVBoxLayout& form, const QString& header, const QString& footer) {
    if (!header.isEmpty()) form.addWidget(headlineLabel(header));
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    // A role, not a colour: the group follows the palette into a dark appearance.
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Base);
    auto* inside = new QVBoxLayout(frame);
    inside->setContentsMargins(12, 10, 12, 10);
    inside->setSpacing(8);
    form.addWidget(frame);
    if (!footer.isEmpty()) form.addWidget(calloutLabel(footer, Ink::secondary));
    form.addSpacing(8);
    return inside;
}

void centreOnScreen(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

void fitOnScreen(QWidget& window, QSize wanted) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return window.setFixedSize(wanted);
    fitOnScreen(window, wanted, screen->availableGeometry());
}

void fitOnScreen(QWidget& window, QSize wanted, const QRect& freeArea) {
    // Until the window manager framed the window, what a title bar and borders take on the common
    // window managers (openbox, xfwm, mutter, kwin: 24 to 37 pixels of title).
    constexpr int titleAllowance = 38, borderAllowance = 4;
    const QRect frame = window.frameGeometry(), inner = window.geometry();
    const int frameHeight = std::max(frame.height() - inner.height(), titleAllowance);
    const int frameWidth = std::max(frame.width() - inner.width(), borderAllowance);
    const QSize size(std::min(wanted.width(), freeArea.width() - frameWidth),
                     std::min(wanted.height(), freeArea.height() - frameHeight));
    window.setFixedSize(size);
    QRect framed(QPoint(), size + QSize(frameWidth, frameHeight));
    framed.moveCenter(freeArea.center());
    window.move(framed.topLeft());
}

QString noKeyboardPageHint() {
    return QStringLiteral(
        "Ce bureau n'a pas de page Clavier à ouvrir d'ici : les suggestions d'une méthode de saisie "
        "se coupent dans ses propres réglages, celles d'une application dans ses préférences.");
}

namespace {

class WheelWhenFocused final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus()) return false;
        // Ignored and not delivered: Qt offers the wheel to the parents, up to the scrolling page.
        event->ignore();
        return true;
    }
};

}  // namespace

void takeWheelOnlyWhenFocused(QWidget& root) {
    auto* filter = new WheelWhenFocused(&root);
    const auto guard = [filter](QWidget* control) {
        control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(filter);
    };
    for (auto* combo : root.findChildren<QComboBox*>()) guard(combo);
    for (auto* spin : root.findChildren<QAbstractSpinBox*>()) guard(spin);
    for (auto* slider : root.findChildren<QAbstractSlider*>())
        if (!qobject_cast<QScrollBar*>(slider)) guard(slider);
}

QString noSettingsPageHint() {
    return QStringLiteral("Ce bureau n'a pas de page à ouvrir pour cela : l'accès se règle dans ses propres réglages.");
}

}  // namespace murmurelle
