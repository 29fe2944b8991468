#pragma once

#include "MurmurelleBase/Geometry.h"
#include "MurmurelleOverlay/OverlayDesktop.h"

class QRect;

namespace murmurelle {

// The one place where the windows change coordinate systems.
//
// Callers give rectangles in top-left screen coordinates (the accessibility interface's: origin at the
// top left of the primary screen, y downwards). The windows reason about their frames in window-system
// coordinates with the origin at the bottom left of the primary screen and y upwards, so that "above
// the field" and "rises while it fades in" read as they are meant, and so that a saved card offset
// keeps one meaning whatever toolkit stores it. Qt places top-level windows in top-left coordinates
// again, with the primary screen at the origin of its virtual desktop; a frame becomes a Qt geometry
// only when it is applied to a widget.
namespace ScreenCoordinates {

// Height of the first screen of the list, else of the main screen, else 0.
double primaryScreenHeight(const OverlayDesktop& desktop);

// A top-left rectangle as a bottom-left frame: y = H - maxY (the conversion is its own inverse).
Rect flipped(const Rect& rect, double primaryHeight);
Point flippedPoint(Point point, double primaryHeight);

// A bottom-left frame as the Qt geometry of a top-level window, rounded to whole pixels, and back.
QRect toQtGeometry(const Rect& frame, double primaryHeight);
Rect fromQtGeometry(const QRect& geometry, double primaryHeight);

}  // namespace ScreenCoordinates
}  // namespace murmurelle
