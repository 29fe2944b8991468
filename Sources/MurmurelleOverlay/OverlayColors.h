#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace murmurelle::OverlayColors {

// The desktop's grey of tertiary text: its text colour at a quarter, so that a dark theme's light text
// gives a ghost that shows over its dark fields. Then its red and green for a correction.
inline QColor tertiaryLabel() {
    QColor color = QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(0.26f);
    return color;
}
inline QColor systemRed() {
    return QColor::fromRgbF(1.0f, 0.231f, 0.188f);
}
inline QColor systemGreen() {
    return QColor::fromRgbF(0.157f, 0.804f, 0.255f);
}

}  // namespace murmurelle::OverlayColors
