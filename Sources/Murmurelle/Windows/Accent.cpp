#include "Murmurelle/Windows/Accent.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QPalette>
#include <QRadioButton>
#include <QWidget>

#include <cmath>

namespace murmurelle::windows {

namespace {

constexpr double readableContrast = 4.5;

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double share) {
    const auto channel = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

// The accent, moved toward white on a dark button and toward black on a light one until it reads.
QColor readableAccent(const QPalette& palette) {
    const QColor button = palette.color(QPalette::Button);
    const QColor accent = sangDeBoeuf(isDark(palette));
    const QColor away = luminance(button) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 0; step <= 20; ++step) {
        const QColor ink = mixed(accent, away, step / 20.0);
        if (contrastRatio(ink, button) >= readableContrast) return ink;
    }
    return away;
}

void tintDestructive(QAbstractButton& button) {
    const QColor ink = readableAccent(button.palette());
    if (button.palette().color(QPalette::ButtonText) == ink) return;
    QPalette palette = button.palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) palette.setColor(group, QPalette::ButtonText, ink);
    button.setPalette(palette);
}

class DestructiveFollower final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) tintDestructive(static_cast<QAbstractButton&>(*watched));
        return false;
    }
};

// The common style draws the outline of a check box or a radio button in the window colour darkened
// by 40 %: on a dark appearance that is near black, on a group's base that is near black too, and an
// unchecked box disappears. Those controls get a window colour of their own, most of the way from the
// base to the text, whose darkened outline reads on either; a light appearance keeps the desktop's.
void outlineIndicators(QWidget& widget, const QPalette& palette) {
    const bool dark = isDark(palette);
    const QColor window = dark ? mixed(palette.color(QPalette::Base), palette.color(QPalette::WindowText), 0.75)
                               : palette.color(QPalette::Window);
    for (QWidget* control : widget.findChildren<QWidget*>()) {
        if (!qobject_cast<QCheckBox*>(control) && !qobject_cast<QRadioButton*>(control)) continue;
        if (control->palette().color(QPalette::Window) == window) continue;
        QPalette own = control->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            own.setColor(group, QPalette::Window, window);
        control->setPalette(own);
    }
}

}  // namespace

QColor sangDeBoeuf(bool dark) {
    return dark ? QColor(208, 106, 93) : QColor(140, 43, 33);
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

void applyAccent(QWidget& widget) {
    QPalette palette = widget.palette();
    outlineIndicators(widget, palette);
    const QColor accent = sangDeBoeuf(isDark(palette));
    if (palette.color(QPalette::Highlight) == accent) return;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    widget.setPalette(palette);
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void markDestructive(QAbstractButton& button) {
    button.installEventFilter(new DestructiveFollower(&button));
    tintDestructive(button);
}

}  // namespace murmurelle::windows
