#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QLabel;
class QPalette;
class QVBoxLayout;
class QWidget;

namespace murmurelle {

// The colours and type of the program's own windows.
namespace Brand {
// The accent: sang-de-boeuf on a light window, a lighter red on a dark one.
QColor cue(const QPalette& palette);
QColor inkRed();
// The serif face at that size and weight; the plain system face when the desktop has no serif.
QFont serif(double pointSize, QFont::Weight weight = QFont::Normal);
QFont serifItalic(double pointSize);
}  // namespace Brand

// The font at a size given in the window's own units, the ones its frame is measured in: pixels.
QFont sizedInPixels(QFont font, double size);

// A palette counts as dark when its window colour is.
bool isDarkPalette(const QPalette& palette);

// The text styles of the forms: the secondary and tertiary inks are the palette's text colour, faded.
enum class Ink { primary, secondary, tertiary };
QColor inkColor(const QPalette& palette, Ink ink);
// Kept in step with the palette the label inherits, at every change of it.
void setInk(QLabel& label, Ink ink);
// A colour that stays whatever the palette (a warning, a failure); it replaces any ink.
void setFixedTextColor(QWidget& widget, const QColor& colour);

QFont headlineFont();
QFont calloutFont();
QFont bodyFont();
QFont captionFont();
QFont monospacedFont(double pointSize);

// A wrapping label in the callout font.
QLabel* calloutLabel(const QString& text, Ink ink, QWidget* parent = nullptr);
QLabel* headlineLabel(const QString& text, QWidget* parent = nullptr);

// One section of a grouped form: an optional headline over a framed group and an optional footer
// under it. Returns the layout inside the frame.
QVBoxLayout* addFormSection(QVBoxLayout& form, const QString& header, const QString& footer = {});

// Puts a window of that size in the middle of the primary screen's free area.
void centreOnScreen(QWidget& window);
// Gives a window whose content scrolls the size it wants, made no taller nor wider than the free area
// (its screen's, or the one given) leaves once the window manager's frame is around it, and centres it
// there, frame included: a small screen with a panel would push a taller window's title off the top.
void fitOnScreen(QWidget& window, QSize wanted);
void fitOnScreen(QWidget& window, QSize wanted, const QRect& freeArea);

// What the user reads where the desktop has no page of its own to open.
QString noSettingsPageHint();
// The same for the keyboard's settings, where the desktop's own suggestions would be switched off.
QString noKeyboardPageHint();

// Every picker, slider and spin box under `root` takes the wheel only once it has the focus: one
// scrolling the page over it must not change a setting, and the page scrolls instead.
void takeWheelOnlyWhenFocused(QWidget& root);

}  // namespace murmurelle
