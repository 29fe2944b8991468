/*
 * Fills an OverlayDesktop with lambdas that ask Qt afresh at each call, so screens plugged in or
 * moved later are seen. The members not assigned here stay unset and give the struct's default
 * answers.
 */
#include "MurmurelleOverlay/OverlayDesktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace murmurelle {
namespace {

Rect toRect(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

OverlayScreen toScreen(const QScreen& screen) {
    return {toRect(screen.geometry()), toRect(screen.availableGeometry())};
}

}  // namespace

OverlayDesktop qtOverlayDesktop() {
    OverlayDesktop desktop;
    desktop.screens = [] {
        std::vector<OverlayScreen> list;
        const QScreen* primary = QGuiApplication::primaryScreen();
        if (primary) list.push_back(toScreen(*primary));
        // Skips the primary, already listed first; with no primary the pointer is null and no
        // screen is skipped.
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen != primary) list.push_back(toScreen(*screen));
        return list;
    };
    desktop.mainScreen = []() -> std::optional<OverlayScreen> {
        // The screen under the pointer is taken as the main one; a position outside every screen
        // falls back to the primary.
        if (const QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return toScreen(*screen);
        if (const QScreen* primary = QGuiApplication::primaryScreen()) return toScreen(*primary);
        return std::nullopt;
    };
    desktop.pointerLocation = [] {
        const QPoint p = QCursor::pos();
        return Point{double(p.x()), double(p.y())};
    };
    return desktop;
}

}  // namespace murmurelle
