#pragma once

#include "MurmurelleBase/Geometry.h"
#include "MurmurellePlatform/DesktopIds.h"
#include "MurmurellePlatform/PixelImage.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace murmurelle {

// Why the window system gave no list or no image; `reason` is for traces and tests.
struct CaptureError {
    std::string reason;

    bool operator==(const CaptureError&) const = default;
};

// A window that may be captured, with the application that owns it.
struct ShareableWindow {
    WindowId id = 0;
    std::optional<ProcessId> ownerPid;
    std::optional<std::string> ownerBundleIdentifier;  // nothing for a window without an owning application
    Rect frame;                                        // screen points, top-left origin

    bool operator==(const ShareableWindow&) const = default;
};

// Images of single windows, and the Screen Recording permission that guards them. Any thread; each
// call may block while the window system answers.
class WindowCapture {
public:
    virtual ~WindowCapture() = default;

    // Whether capture is allowed, never asking the user.
    virtual bool preflightAccess() = 0;
    // Asks the user when the answer is not known yet; the state as it stands afterwards.
    virtual bool requestAccess() = 0;

    // The on-screen windows, front to back. Fails without the permission.
    virtual std::variant<std::vector<ShareableWindow>, CaptureError> shareableWindows() = 0;
    // That window's own content alone (nothing that lies above it, no pointer), scaled to
    // `widthPixels` × `heightPixels`, BGRA.
    virtual std::variant<PixelImage, CaptureError> captureWindow(WindowId window, int widthPixels,
                                                                 int heightPixels) = 0;
};

}  // namespace murmurelle
