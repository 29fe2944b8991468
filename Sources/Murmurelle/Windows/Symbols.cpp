/*
 * Paints a white mark on a coloured disc or triangle, with each coordinate a fraction of the
 * requested size so that the drawing scales.
 */
#include "Murmurelle/Windows/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace murmurelle::windows {

QColor successGreen() {
    return {52, 168, 83};
}
QColor warningOrange() {
    return {230, 126, 34};
}

QPixmap symbolPixmap(Symbol symbol, const QColor& color, int size) {
    // Twice the pixels at a ratio of 2 stays sharp on dense screens: size 14 gives a 28 by 28
    // bitmap, still painted in coordinates from 0 to 14.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QPen mark(Qt::white, s * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (symbol == Symbol::checkmarkCircle) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
        painter.setPen(mark);
        painter.drawPolyline(QPolygonF{{s * 0.28, s * 0.52}, {s * 0.44, s * 0.68}, {s * 0.72, s * 0.34}});
    } else {
        QPainterPath triangle;
        triangle.moveTo(s * 0.5, s * 0.06);
        triangle.lineTo(s * 0.97, s * 0.92);
        triangle.lineTo(s * 0.03, s * 0.92);
        triangle.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(triangle);
        painter.setPen(mark);
        painter.drawLine(QPointF(s * 0.5, s * 0.36), QPointF(s * 0.5, s * 0.6));
        // The round cap turns this point into a dot as wide as the pen, 1.82 at size 14.
        painter.drawPoint(QPointF(s * 0.5, s * 0.77));
    }
    return pixmap;
}

}  // namespace murmurelle::windows
