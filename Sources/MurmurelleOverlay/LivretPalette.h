#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace murmurelle {

// An sRGB colour with exact components; QColor keeps only 16 bits a channel, so the palette hands out
// these and the cards convert when they draw.
struct LivretColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    QColor toQColor() const;
    LivretColor withAlpha(double a) const { return {red, green, blue, a}; }
    bool operator==(const LivretColor&) const = default;
};

// The notebook look of the two cards: cream paper, dark ink and a dark red accent in the light
// appearance; near-black paper, pale ink and gold in the dark one. Every call builds a new value.
namespace LivretPalette {

LivretColor paper(bool dark);
LivretColor ink(bool dark);
LivretColor accent(bool dark);
LivretColor warn(bool dark);
LivretColor rule(bool dark);
LivretColor border(bool dark);

// The display face of the titles, else the serif face at the same size and slant. Sizes are in screen
// units, as everywhere in the windows.
QFont didot(double size, bool italic);
// The desktop's serif face (fontconfig's "serif"), else the plain system face.
QFont serif(double size, bool italic);

// Whether the widget is drawn in a dark appearance: its window colour is dark. Qt 6.4 has no colour-
// scheme query; the desktop's theme reaches widgets through their palette, and a palette change is what
// the cards watch to recolour themselves.
bool isDark(const QWidget& view);

}  // namespace LivretPalette
}  // namespace murmurelle
