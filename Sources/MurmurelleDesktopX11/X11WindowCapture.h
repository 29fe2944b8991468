#pragma once

#include "MurmurellePlatform/Permissions.h"
#include "MurmurellePlatform/WindowCapture.h"

#include <memory>

namespace murmurelle {

// Window images with XGetImage. X grants every client of the session the pixels of every window, so
// the permission is the display's answer. Without a compositor the image is what the screen shows:
// our own floating windows over the window are taken out of the picture for the capture (other
// programs' windows over it stay in it).
class X11WindowCapture final : public WindowCapture {
public:
    static std::unique_ptr<X11WindowCapture> open();
    ~X11WindowCapture() override;

    bool preflightAccess() override;
    bool requestAccess() override;
    std::variant<std::vector<ShareableWindow>, CaptureError> shareableWindows() override;
    std::variant<PixelImage, CaptureError> captureWindow(WindowId window, int widthPixels, int heightPixels) override;

    struct Connection;

private:
    explicit X11WindowCapture(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

// What the session allows: keyboard watching needs XTest and XInput 2 on the server, screen
// recording an X server that answers. Asked at every call.
class X11Permissions final : public Permissions {
public:
    PermissionState inputMonitoring() override;
    bool screenRecording() override;
};

}  // namespace murmurelle
