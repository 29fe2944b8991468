#pragma once

#include <algorithm>

namespace murmurelle {

// Geometry in points. Unless a name says otherwise, rectangles are in screen coordinates with the
// origin at the top left of the primary screen and y growing downwards, as the accessibility
// interface gives them; only the windows convert to the window system's coordinates.
struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }

    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool contains(const Rect& r) const {
        return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
    }
    bool intersects(const Rect& r) const {
        return r.minX() < maxX() && minX() < r.maxX() && r.minY() < maxY() && minY() < r.maxY();
    }
    // The empty rectangle at the origin when the two do not overlap.
    Rect intersection(const Rect& r) const {
        const double left = std::max(minX(), r.minX());
        const double top = std::max(minY(), r.minY());
        const double right = std::min(maxX(), r.maxX());
        const double bottom = std::min(maxY(), r.maxY());
        if (right <= left || bottom <= top) return {};
        return {left, top, right - left, bottom - top};
    }

    bool operator==(const Rect&) const = default;
};

}  // namespace murmurelle
