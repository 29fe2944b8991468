#pragma once

#include <QColor>

class QPalette;
class QWidget;

namespace murmurelle::windows {

// The windows' accent colour, sRGB, one shade for a light appearance and one for a dark one.
QColor sangDeBoeuf(bool dark);
// A palette is dark when its window colour is; Qt 6.4 has no colour-scheme query.
bool isDark(const QPalette& palette);
// Gives `widget` and its children the accent of the appearance they are drawn in, as the colour of
// selected and checked controls. Call again when the palette changes; it does nothing when already tinted.
void applyAccent(QWidget& widget);

}  // namespace murmurelle::windows
