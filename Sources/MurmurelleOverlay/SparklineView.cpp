/*
 * Turns a list of counts into bar rectangles scaled to the largest one, then paints them with the
 * last bar accented.
 */
#include "MurmurelleOverlay/SparklineView.h"

#include "MurmurelleOverlay/LivretPalette.h"

#include <QPainter>

#include <algorithm>

namespace murmurelle {

std::vector<Rect> SparklineView::bars(const std::vector<int>& values, double width, double height) {
    std::vector<Rect> out;
    if (values.empty() || height <= 0) return out;
    // At least 1, so a list of zeros does not divide by zero; being a double, it also keeps the
    // division below fractional.
    const double scale = std::max(*std::max_element(values.begin(), values.end()), 1);
    const double count = double(values.size());
    // Gaps of 2 come off first: 7 values in a width of 110 give (110 - 12) / 7 = 14 each. In a
    // view too narrow for that, bars stay 1 wide and may run past the right edge.
    const double barWidth = std::max((width - (count - 1) * 2) / count, 1.0);
    for (std::size_t i = 0; i < values.size(); ++i)
        out.push_back({(barWidth + 2) * double(i), 0, barWidth, std::max(values[i] / scale * (height - 1), 1.5)});
    return out;
}

void SparklineView::paintEvent(QPaintEvent*) {
    const auto rects = bars(values, width(), height());
    if (rects.empty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& bar = rects[i];
        const bool today = i + 1 == rects.size();
        painter.setBrush((today ? LivretPalette::accent(dark) : LivretPalette::rule(dark)).toQColor());
        painter.drawRoundedRect(QRectF(bar.x, height() - bar.maxY(), bar.width, bar.height), 1, 1);
    }
}

}  // namespace murmurelle
