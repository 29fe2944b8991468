/*
 * Paints card pieces from stored colours, fonts and text: the setters store a value and request a
 * repaint, and paintEvent reads it later. The surface passes palette changes to a callback, so its
 * owner can choose new colours.
 */
#include "MurmurelleOverlay/CardViews.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace murmurelle {

// Flips the y axis and rounds to whole pixels. In a card 223 high, a frame at y 189 and 16 high
// has its top at 205, so Qt's y is 18.
void placeInCard(QWidget& view, const Rect& frame, double cardHeight) {
    view.setGeometry(int(std::lround(frame.x)), int(std::lround(cardHeight - frame.maxY())),
                     int(std::lround(frame.width)), int(std::lround(frame.height)));
}

CardLabel::CardLabel(QWidget* parent, bool wraps) : QWidget(parent), wraps_(wraps) {
    setAttribute(Qt::WA_TranslucentBackground);
}

int CardLabel::flags(bool wraps) {
    return wraps ? int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap) : int(Qt::AlignCenter | Qt::TextSingleLine);
}

void CardLabel::setText(const QString& text) {
    text_ = text;
    update();
}

QString CardLabel::shownText() const {
    // Computed from the current width on each call, so a resized label needs no stored short form.
    return wraps_ ? text_ : QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, width());
}

void CardLabel::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font_);
    painter.setPen(color_.toQColor());
    painter.drawText(QRectF(rect()), flags(wraps_), shownText());
}

void FillView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), color_.toQColor());
}

CardSurface::CardSurface(QWidget* parent, double cornerRadius) : QWidget(parent), cornerRadius_(cornerRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void CardSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline; the half-pixel inset keeps its full one-pixel width
    // inside the widget.
    const QRectF sheet = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPen pen(border_.toQColor());
    pen.setWidthF(1);
    painter.setPen(pen);
    painter.setBrush(paper_.toQColor());
    painter.drawRoundedRect(sheet, cornerRadius_, cornerRadius_);
}

void CardSurface::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && onAppearanceChange) onAppearanceChange();
}

}  // namespace murmurelle
