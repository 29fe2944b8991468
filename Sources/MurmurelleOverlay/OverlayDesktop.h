#pragma once

#include "MurmurelleBase/Geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace murmurelle {

// One display as the desktop reports it, in top-left screen coordinates (origin at the top left of
// the primary screen). `visibleFrame` leaves out panels and docks.
struct OverlayScreen {
    Rect frame;
    Rect visibleFrame;

    bool operator==(const OverlayScreen&) const = default;
};

// What the floating windows need of the desktop, and nothing more. Each member is a plain function so
// that the application can feed it from the platform's screens and settings interfaces (or the
// simulated desktop), and tests from a table. An unset member answers as an empty desktop would:
// no screens, no main screen, motion allowed, the pointer at the origin, captures not told.
struct OverlayDesktop {
    // Every screen, the primary one (the one the menu bar or top panel lives on) first.
    std::function<std::vector<OverlayScreen>()> screens;
    // The screen that holds the focused window, when the desktop knows one.
    std::function<std::optional<OverlayScreen>()> mainScreen;
    // The user asked the desktop for less motion: cards appear and go without fades.
    std::function<bool()> reduceMotion;
    // The pointer, in top-left screen coordinates.
    std::function<Point()> pointerLocation;
    // Our own windows register here when they are created and leave when they are destroyed, so that a
    // capture of the screen for text recognition can leave them out (window-system id of the window).
    std::function<void(std::uintptr_t windowId)> registerOwnWindow;
    std::function<void(std::uintptr_t windowId)> unregisterOwnWindow;
    // Whether the window system blends translucent windows with what lies under them. An X server
    // without a compositing manager paints their transparent pixels black: windows made then are
    // opaque and cut to the shape of what they draw. Unset: translucency works (Qt's offscreen
    // platform, a composited desktop).
    std::function<bool()> translucency;

    std::vector<OverlayScreen> screenList() const { return screens ? screens() : std::vector<OverlayScreen>{}; }
    std::optional<OverlayScreen> mainScreenOrNone() const { return mainScreen ? mainScreen() : std::nullopt; }
    bool prefersReducedMotion() const { return reduceMotion && reduceMotion(); }
    Point pointer() const { return pointerLocation ? pointerLocation() : Point{}; }
    bool drawsTranslucency() const { return !translucency || translucency(); }
};

// The desktop as Qt sees it: QGuiApplication's screens (the primary first), the cursor, and no reduce-
// motion setting (Qt has no query for it). A stand-in until the platform's screens interface feeds the
// windows; needs a QGuiApplication.
OverlayDesktop qtOverlayDesktop();

}  // namespace murmurelle
