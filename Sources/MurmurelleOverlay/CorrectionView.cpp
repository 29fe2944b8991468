/*
 * Paints a typo correction in one row: a red stroke over the first wordWidth_ units, then the
 * proposed word in green one gap further right. configure stores the values and asks for a
 * repaint; paintEvent works only from them and the widget's current height, so a resize needs no
 * new configure.
 */
#include "MurmurelleOverlay/CorrectionView.h"

#include "MurmurelleOverlay/OverlayColors.h"
#include "MurmurelleOverlay/QtTextMeasurement.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace murmurelle {

CorrectionView::CorrectionView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void CorrectionView::configure(std::optional<std::string> original, std::string suggestion, double wordWidth,
                               double gap, FontSpec font) {
    original_ = std::move(original);
    suggestion_ = std::move(suggestion);
    wordWidth_ = wordWidth;
    gap_ = gap;
    font_ = std::move(font);
    update();
}

void CorrectionView::paintEvent(QPaintEvent*) {
    if (suggestion_.empty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont qfont = QtTextMeasurement::toQFont(font_);
    const QFontMetricsF metrics(qfont);
    painter.setFont(qfont);
    // Text is centred by font height, the stroke by widget height: at height 30, a font 20 high
    // with ascent 15 gets its baseline at 20 and the stroke at 15.
    const double textTop = (height() - metrics.height()) / 2;
    const double baseline = textTop + metrics.ascent();
    const double middle = height() / 2.0;

    if (original_) {
        painter.setPen(OverlayColors::tertiaryLabel());
        painter.drawText(QPointF(0, baseline), QString::fromStdString(*original_));
    }
    QPen stroke(OverlayColors::systemRed());
    // Thickness follows the font, 1.2 at 15 points, and stops shrinking at 1 below 12.5 points.
    stroke.setWidthF(std::max(font_.pointSize * 0.08, 1.0));
    painter.setPen(stroke);
    painter.drawLine(QPointF(0, middle), QPointF(wordWidth_, middle));

    painter.setPen(OverlayColors::systemGreen());
    painter.drawText(QPointF(wordWidth_ + gap_, baseline), QString::fromStdString(suggestion_));
}

}  // namespace murmurelle
