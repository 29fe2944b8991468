#pragma once

#include "MurmurelleBase/Geometry.h"

#include <QWidget>

#include <vector>

namespace murmurelle {

// Seven days of saved keystrokes as bars rising from the bottom edge; today's in the accent colour.
class SparklineView final : public QWidget {
public:
    explicit SparklineView(QWidget* parent) : QWidget(parent) {}

    std::vector<int> values;
    bool dark = false;

    // The bars in the view's own bottom-left coordinates, one per value.
    static std::vector<Rect> bars(const std::vector<int>& values, double width, double height);

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace murmurelle
