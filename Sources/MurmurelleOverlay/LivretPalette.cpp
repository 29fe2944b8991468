/*
 * Maps a dark-or-light flag to fixed colours and builds the two serif fonts at a given size and
 * slant. isDark derives that flag from a widget's palette, and toQColor turns a chosen colour into
 * the form Qt paints with.
 */
#include "MurmurelleOverlay/LivretPalette.h"

#include "MurmurelleOverlay/QtTextMeasurement.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QWidget>

namespace murmurelle {

QColor LivretColor::toQColor() const {
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

namespace LivretPalette {

LivretColor paper(bool dark) {
    return dark ? LivretColor{0.11, 0.095, 0.085, 0.97} : LivretColor{0.937, 0.914, 0.843, 0.98};
}
LivretColor ink(bool dark) {
    return dark ? LivretColor{0.9, 0.87, 0.8, 1} : LivretColor{0.12, 0.1, 0.085, 1};
}
LivretColor accent(bool dark) {
    return dark ? LivretColor{0.84, 0.7, 0.44, 1} : LivretColor{0.46, 0.17, 0.17, 1};
}
// Shares the accent's red in the light appearance; only the dark one tells the two apart.
LivretColor warn(bool dark) {
    return dark ? LivretColor{0.9, 0.71, 0.36, 1} : LivretColor{0.46, 0.17, 0.17, 1};
}
LivretColor rule(bool dark) {
    return dark ? LivretColor{0.8, 0.66, 0.4, 0.4} : LivretColor{0.3, 0.24, 0.2, 0.45};
}
LivretColor border(bool dark) {
    return dark ? LivretColor{0.8, 0.66, 0.4, 0.4} : LivretColor{0.46, 0.17, 0.17, 0.38};
}

QFont didot(double size, bool italic) {
    // Checked first because Qt silently substitutes another family for a missing one, which need
    // not be a serif.
    if (!QtTextMeasurement::isInstalled(QStringLiteral("Didot"))) return serif(size, italic);
    QFont font(QStringLiteral("Didot"));
    QtTextMeasurement::setSize(font, size);
    font.setItalic(italic);
    return font;
}

QFont serif(double size, bool italic) {
    // Without any serif face installed fontconfig answers "serif" with the system face itself.
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setWeight(QFont::Normal);
    QtTextMeasurement::setSize(font, size);
    font.setItalic(italic);
    return font;
}

bool isDark(const QWidget& view) {
    // Lightness runs from 0 to 255, so the split is at the middle: a window grey of 32 counts as
    // dark, 240 as light.
    return view.palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace LivretPalette
}  // namespace murmurelle
