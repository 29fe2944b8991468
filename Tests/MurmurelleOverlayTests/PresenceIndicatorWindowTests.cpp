/*
 * Checks the small presence badge: where it sits beside a field, how its window behaves towards
 * the desktop, and how its disc and mark are drawn. Fields are given from the top of the screen
 * and frames come back from the bottom, with Qt's top-down geometry checked alongside. The window
 * registers itself when built and unregisters when destroyed, whether or not it was ever shown.
 */
#include "MurmurelleOverlay/PresenceIndicatorWindow.h"

#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace murmurelle {
namespace {

using testing::ScriptedDesktop;

TEST(PresenceIndicatorWindow, SitsJustOutsideTheFieldsTopLeftCornerAndStaysOnScreen) {
    ScriptedDesktop desktop(1440, 900);
    PresenceIndicatorWindow badge(desktop.desktop);
    // The 22-wide badge starts 26 left of the field, 300 - 26 = 274, and its y is the flipped top
    // of the field less 4: 900 - 200 - 4 = 696. The other cases would give x = -16 and y = -4, and
    // both are held at 0.
    const std::pair<Rect, Rect> cases[] = {
        {{300, 200, 400, 30}, {274, 696, 22, 22}},
        {{10, 100, 200, 20}, {0, 796, 22, 22}},   // left edge
        {{300, 900, 400, 30}, {274, 0, 22, 22}},  // top of the field at the bottom of the screen
    };
    for (const auto& [field, frame] : cases) {
        badge.show(field);
        EXPECT_TRUE(badge.isVisible());
        EXPECT_EQ(badge.panel().frame(), frame);
    }
    // Qt's geometry is the same place, counted from the top.
    badge.show({300, 200, 400, 30});
    // From the top this is 900 - 696 - 22 = 182.
    EXPECT_EQ(badge.panel().geometry(), QRect(274, 182, 22, 22));
    const int changes = badge.panel().frameChangeCount();
    badge.show({300, 200, 400, 30});
    EXPECT_EQ(badge.panel().frameChangeCount(), changes);

    badge.hide();
    EXPECT_FALSE(badge.isVisible());
    // Hiding a badge that is already hidden must change nothing.
    badge.hide();
    EXPECT_FALSE(badge.isVisible());
}

TEST(PresenceIndicatorWindow, KeepsClickThroughAndRegistersForCaptureExclusion) {
    ScriptedDesktop desktop(1440, 900);
    {
        PresenceIndicatorWindow badge(desktop.desktop);
        // Stops here on a wrong count, since front() on an empty list is undefined.
        ASSERT_EQ(desktop.ownWindows.size(), 1u);
        EXPECT_EQ(desktop.ownWindows.front(), std::uintptr_t(badge.panel().winId()));
        const Qt::WindowFlags flags = badge.panel().windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
        EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(badge.panel().testAttribute(Qt::WA_ShowWithoutActivating));
    }
    // The inner block has destroyed the badge, and its id must have gone with it.
    EXPECT_TRUE(desktop.ownWindows.empty());
}

TEST(PresenceIndicatorWindow, FitsTheMarkInsideTheDisc) {
    const QRectF bounds(0, 0, 22, 22);
    const QRectF wide = BadgeView::markRect(bounds, {64, 32});
    // The longer side is fitted to 17 and the other follows in proportion: 32 * 17 / 64 = 8.5.
    EXPECT_DOUBLE_EQ(wide.width(), 17);
    EXPECT_DOUBLE_EQ(wide.height(), 8.5);
    EXPECT_EQ(wide.center(), bounds.center());
    // An empty mark gets an empty rectangle, as there is no proportion to keep.
    EXPECT_EQ(BadgeView::markRect(bounds, {0, 0}), QRectF());
}

TEST(PresenceIndicatorWindow, DrawsTheMarkFromTheResourcesOrTheDiscAlone) {
    ASSERT_TRUE(PresenceIndicatorWindow::presenceMark().has_value());
    ScriptedDesktop desktop(1440, 900);
    PresenceIndicatorWindow badge(desktop.desktop);
    // Passing nullopt explicitly asks for a badge without a mark.
    PresenceIndicatorWindow plain(desktop.desktop, std::nullopt);
    EXPECT_TRUE(badge.badge().hasMark());
    EXPECT_FALSE(plain.badge().hasMark());

    // Enlarged on a field's grey so that a person can see it.
    QImage picture(2 * 110, 110, QImage::Format_ARGB32);
    picture.fill(QColor(200, 200, 200));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage withMark = badge.panel().grab().toImage();
    const QImage discOnly = plain.panel().grab().toImage();
    painter.drawImage(QRectF(0, 0, 110, 110), withMark);
    painter.drawImage(QRectF(110, 0, 110, 110), discOnly);
    painter.end();
    testing::savePicture(picture, "presence-badge");

    const QColor centreWithMark = withMark.pixelColor(withMark.width() / 2 - 2, withMark.height() / 2);
    // Without a mark the centre shows the disc's own fill, so its colour can be checked exactly.
    const QColor centreAlone = discOnly.pixelColor(discOnly.width() / 2, discOnly.height() / 2);
    EXPECT_EQ(centreAlone.red(), 251);
    EXPECT_EQ(centreAlone.green(), 247);
    EXPECT_EQ(discOnly.pixelColor(0, 0).alpha(), 0) << "outside the disc stays clear";
    (void)centreWithMark;
}

}  // namespace
}  // namespace murmurelle
