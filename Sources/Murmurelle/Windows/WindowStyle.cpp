#include "Murmurelle/Windows/WindowStyle.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace murmurelle {

bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor Brand::cue(const QPalette& palette) {
    return isDarkPalette(palette) ? QColor(208, 106, 93) : QColor(140, 43, 33);
}

QColor Brand::inkRed() { return QColor(140, 43, 33); }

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

QColor inkColor(const QPalette& palette, Ink ink) {
    QColor color = palette.color(QPalette::WindowText);
    if (ink == Ink::secondary) color.setAlphaF(0.6);
    if (ink == Ink::tertiary) color.setAlphaF(0.38);
    return color;
}

void setInk(QLabel& label, Ink ink) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, inkColor(label.palette(), ink));
    label.setPalette(palette);
}

namespace {
QFont sized(double pointSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}
}  // namespace

QFont headlineFont() { return sized(10.5, QFont::DemiBold); }
QFont calloutFont() { return sized(9.5); }
QFont bodyFont() { return sized(10); }
QFont captionFont() { return sized(8.5); }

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
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    frame->setPalette(palette);
    auto* inside = new QVBoxLayout(frame);
    inside->setContentsMargins(12, 10, 12, 10);
    inside->setSpacing(8);
    form.addWidget(frame);
    if (!footer.isEmpty()) form.addWidget(calloutLabel(footer, Ink::secondary));
    form.addSpacing(8);
    return inside;
}

QString noSettingsPageHint() {
    return QStringLiteral("Ce bureau n'a pas de page à ouvrir pour cela : l'accès se règle dans ses propres réglages.");
}

}  // namespace murmurelle
