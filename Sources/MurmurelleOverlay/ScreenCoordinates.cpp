/*
 * Converts between top-left and bottom-left screen coordinates by mirroring y on the primary
 * screen's height, and to and from Qt's integer rectangles.
 */
#include "MurmurelleOverlay/ScreenCoordinates.h"

#include <QRect>

#include <cmath>

namespace murmurelle::ScreenCoordinates {

double primaryScreenHeight(const OverlayDesktop& desktop) {
    const auto screens = desktop.screenList();
    if (!screens.empty()) return screens.front().frame.height;
    if (const auto main = desktop.mainScreenOrNone()) return main->frame.height;
    return 0;
}

Rect flipped(const Rect& rect, double primaryHeight) {
    // The far edge becomes the origin: with a height of 1080, y 100 and height 50 give 930, and
    // flipping again gives 1080 - 980 = 100.
    return {rect.x, primaryHeight - rect.maxY(), rect.width, rect.height};
}

Point flippedPoint(Point point, double primaryHeight) {
    return {point.x, primaryHeight - point.y};
}

QRect toQtGeometry(const Rect& frame, double primaryHeight) {
    const Rect topLeft = flipped(frame, primaryHeight);
    // Position and size are rounded separately, after the flip, and halves go away from zero.
    return QRect(static_cast<int>(std::lround(topLeft.x)), static_cast<int>(std::lround(topLeft.y)),
                 static_cast<int>(std::lround(topLeft.width)), static_cast<int>(std::lround(topLeft.height)));
}

Rect fromQtGeometry(const QRect& geometry, double primaryHeight) {
    return flipped(
        Rect{double(geometry.x()), double(geometry.y()), double(geometry.width()), double(geometry.height())},
        primaryHeight);
}

}  // namespace murmurelle::ScreenCoordinates
