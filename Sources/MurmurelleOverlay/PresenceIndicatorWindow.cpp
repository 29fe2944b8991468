/*
 * Paints a small round badge and places it beside a field's top-left corner. The window's panel
 * holds one BadgeView that fills it; show() turns the field's top-left rectangle into a
 * bottom-left frame before ordering the panel front. The view draws the bare disc when it has no
 * mark.
 */
#include "MurmurelleOverlay/PresenceIndicatorWindow.h"

#include "MurmurelleOverlay/ScreenCoordinates.h"

#include <QPainter>

#include <algorithm>

namespace murmurelle {
namespace {

QColor discColor() {
    return QColor::fromRgbF(251 / 255.0f, 247 / 255.0f, 241 / 255.0f);
}
QColor discStroke() {
    return QColor::fromRgbF(1, 1, 1, 0.35f);
}

}  // namespace

BadgeView::BadgeView(QWidget* parent, std::optional<QImage> mark) : QWidget(parent), mark_(std::move(mark)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QRectF BadgeView::markRect(const QRectF& bounds, QSizeF imageSize) {
    const QRectF inset = bounds.adjusted(2.5, 2.5, -2.5, -2.5);
    if (imageSize.isEmpty()) return {};
    // The smaller ratio wins so that both sides fit: a 34 by 17 image in a 22 by 22 badge has 17
    // by 17 to fill, is scaled by 0.5 and lands at (2.5, 6.75).
    const double scale = std::min(inset.height() / imageSize.height(), inset.width() / imageSize.width());
    const QSizeF drawn = imageSize * scale;
    return QRectF(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2, drawn.width(),
                  drawn.height());
}

void BadgeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen ring(discStroke());
    ring.setWidthF(1);
    painter.setPen(ring);
    painter.setBrush(discColor());
    // Half of the 1-unit pen falls outside the outline, so the 0.5 inset keeps the ring from being
    // cut at the widget's edge.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (!mark_) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(markRect(QRectF(rect()), mark_->deviceIndependentSize()), *mark_);
}

const std::optional<QImage>& PresenceIndicatorWindow::presenceMark() {
    static const std::optional<QImage> mark = []() -> std::optional<QImage> {
        QImage image(QStringLiteral(":/MurmurelleOverlay/PresenceMark.png"));
        if (image.isNull()) return std::nullopt;
        return image;
    }();
    return mark;
}

PresenceIndicatorWindow::PresenceIndicatorWindow(const OverlayDesktop& desktop)
    : PresenceIndicatorWindow(desktop, presenceMark()) {}

PresenceIndicatorWindow::PresenceIndicatorWindow(const OverlayDesktop& desktop, std::optional<QImage> mark)
    : desktop_(desktop), panel_(desktop) {
    panel_.resize(int(diameter), int(diameter));
    badge_ = new BadgeView(&panel_, std::move(mark));
    badge_->setGeometry(0, 0, int(diameter), int(diameter));
}

void PresenceIndicatorWindow::show(const Rect& fieldRect) {
    MURMURELLE_CHECK_THREAD(thread_);
    const double primaryHeight = ScreenCoordinates::primaryScreenHeight(desktop_);
    const double x = std::max(fieldRect.x - diameter - 4, 0.0);
    // With a primary height of 1080, a field at (100, 200) gives the frame origin (74, 876): the
    // badge ends 4 units left of the field and reaches 4 below its top. Negative results are held
    // at 0.
    const double y = std::max(primaryHeight - fieldRect.minY() - 4, 0.0);
    panel_.setFrame({x, y, diameter, diameter});
    panel_.orderFrontWithoutActivating();
}

void PresenceIndicatorWindow::hide() {
    MURMURELLE_CHECK_THREAD(thread_);
    panel_.orderOut();
}

}  // namespace murmurelle
