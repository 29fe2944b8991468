#pragma once

#include <QColor>
#include <QPixmap>

namespace murmurelle::windows {

// The few status symbols the windows draw themselves, so that they look the same on every desktop theme.
enum class Symbol { checkmarkCircle, exclamationTriangle };

QPixmap symbolPixmap(Symbol symbol, const QColor& color, int size = 14);

// The green and orange of the status symbols and texts.
QColor successGreen();
QColor warningOrange();

}  // namespace murmurelle::windows
