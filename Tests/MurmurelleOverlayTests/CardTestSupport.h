#pragma once

#include <QPalette>
#include <QWidget>

namespace murmurelle::testing {

// Switches a window between the light and the dark appearance, as a desktop theme change would.
inline void setAppearance(QWidget& window, bool dark) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(236, 236, 236));
    window.setPalette(palette);
}

}  // namespace murmurelle::testing
