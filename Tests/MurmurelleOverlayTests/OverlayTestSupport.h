#pragma once

#include "MurmurelleBase/Geometry.h"
#include "MurmurelleOverlay/OverlayDesktop.h"

#include <QImage>

#include <string>
#include <vector>

class QWidget;

namespace murmurelle::testing {

// A scripted desktop: a table of screens, a pointer, the reduce-motion switch, and the windows that
// registered for exclusion from captures.
struct ScriptedDesktop {
    std::vector<OverlayScreen> screens;
    std::optional<OverlayScreen> main;
    bool reduceMotion = false;
    Point pointer;
    std::vector<std::uintptr_t> ownWindows;
    OverlayDesktop desktop;

    ScriptedDesktop();
    // One primary screen of this size at the origin, its visible frame the whole screen.
    ScriptedDesktop(double width, double height);
    // The functions above point into this object.
    ScriptedDesktop(const ScriptedDesktop&) = delete;
    ScriptedDesktop& operator=(const ScriptedDesktop&) = delete;
};

// The widget as it is drawn, written to the build folder's pictures as `name`.png; returns the image.
QImage savePicture(QWidget& widget, const std::string& name);
QImage savePicture(const QImage& image, const std::string& name);
std::string picturePath(const std::string& name);

}  // namespace murmurelle::testing
