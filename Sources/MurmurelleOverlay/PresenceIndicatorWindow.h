#pragma once

#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleOverlay/OverlayDesktop.h"
#include "MurmurelleOverlay/OverlayPanel.h"

#include <QImage>

#include <optional>

namespace murmurelle {

// A cream disc with a faint white ring and the application's mark.
class BadgeView final : public QWidget {
public:
    BadgeView(QWidget* parent, std::optional<QImage> mark);

    // Where an image of `imageSize` is drawn in `bounds`: fitted inside the bounds inset by 2.5, aspect
    // kept, centred.
    static QRectF markRect(const QRectF& bounds, QSizeF imageSize);
    bool hasMark() const { return mark_.has_value(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QImage> mark_;
};

// The small badge just outside the top-left corner of the field being watched, so the user sees where
// suggestions will appear. Main thread only.
class PresenceIndicatorWindow {
public:
    static constexpr double diameter = 22;

    // The mark is the module's "PresenceMark" resource unless another (or none) is given.
    explicit PresenceIndicatorWindow(const OverlayDesktop& desktop);
    PresenceIndicatorWindow(const OverlayDesktop& desktop, std::optional<QImage> mark);

    // A field rectangle in top-left screen coordinates.
    void show(const Rect& fieldRect);
    void hide();
    bool isVisible() const { return panel_.isVisible(); }

    OverlayPanel& panel() { return panel_; }
    const BadgeView& badge() const { return *badge_; }

    // The mark from the module's resources, made once; nothing when the resource is missing.
    static const std::optional<QImage>& presenceMark();

private:
    const OverlayDesktop& desktop_;
    OverlayPanel panel_;
    BadgeView* badge_;
    ThreadChecker thread_;
};

}  // namespace murmurelle
