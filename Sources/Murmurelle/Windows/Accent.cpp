#include "Murmurelle/Windows/Accent.h"

#include <QPalette>
#include <QWidget>

namespace murmurelle::windows {

QColor sangDeBoeuf(bool dark) {
    return dark ? QColor(208, 106, 93) : QColor(140, 43, 33);
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

void applyAccent(QWidget& widget) {
    QPalette palette = widget.palette();
    const QColor accent = sangDeBoeuf(isDark(palette));
    if (palette.color(QPalette::Highlight) == accent) return;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    widget.setPalette(palette);
}

}  // namespace murmurelle::windows
