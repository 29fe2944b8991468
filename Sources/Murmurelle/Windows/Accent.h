#pragma once

#include <QColor>

class QAbstractButton;
class QPalette;
class QWidget;

namespace murmurelle::windows {

// The windows' accent colour, sRGB, one shade for a light appearance and one for a dark one.
QColor sangDeBoeuf(bool dark);
// A palette is dark when its window colour is; Qt 6.4 has no colour-scheme query.
bool isDark(const QPalette& palette);
// Gives `widget` and its children the accent of the appearance they are drawn in, as the colour of
// selected and checked controls, and check boxes and radio buttons an outline that shows on a dark
// appearance. Call again when the palette changes; it does nothing when already tinted.
void applyAccent(QWidget& widget);

// The contrast of two opaque colours as the web's accessibility guidelines measure it: 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// A button whose action cannot be undone: its title in the accent of the appearance, lightened or
// darkened until it reads at 4.5:1 on the button, in a light or a dark palette and across a switch.
void markDestructive(QAbstractButton& button);

}  // namespace murmurelle::windows
