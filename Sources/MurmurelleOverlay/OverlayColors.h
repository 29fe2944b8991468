#pragma once

#include <QColor>

namespace murmurelle::OverlayColors {

// The desktop's grey of tertiary text, and its red and green for a correction.
inline QColor tertiaryLabel() { return QColor::fromRgbF(0, 0, 0, 0.26f); }
inline QColor systemRed() { return QColor::fromRgbF(1.0f, 0.231f, 0.188f); }
inline QColor systemGreen() { return QColor::fromRgbF(0.157f, 0.804f, 0.255f); }

}  // namespace murmurelle::OverlayColors
