#include "MurmurelleDesktopX11/X11WindowCapture.h"

#include "MurmurelleDesktopX11/EwmhWindows.h"

#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <mutex>

namespace murmurelle {

struct X11WindowCapture::Connection {
    std::mutex mutex;
    x11::DisplayPtr display;
};

std::unique_ptr<X11WindowCapture> X11WindowCapture::open() {
    auto connection = std::make_unique<Connection>();
    connection->display = x11::openDisplay();
    if (!connection->display) return nullptr;
    return std::unique_ptr<X11WindowCapture>(new X11WindowCapture(std::move(connection)));
}

X11WindowCapture::X11WindowCapture(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
X11WindowCapture::~X11WindowCapture() = default;

bool X11WindowCapture::preflightAccess() { return connection_->display != nullptr; }
bool X11WindowCapture::requestAccess() { return preflightAccess(); }

std::variant<std::vector<ShareableWindow>, CaptureError> X11WindowCapture::shareableWindows() {
    std::lock_guard lock(connection_->mutex);
    Display* d = connection_->display.get();
    const auto clients = x11::clientsFrontToBack(d);
    if (!clients) return CaptureError{"the window manager keeps no client list"};
    std::vector<ShareableWindow> result;
    for (const Window id : *clients) {
        const auto window = x11::describe(d, id);
        if (window.hidden || !window.frame) continue;
        result.push_back({WindowId(id), window.pid, x11::desktopEntryId(window), *window.frame});
    }
    return result;
}

std::variant<PixelImage, CaptureError> X11WindowCapture::captureWindow(WindowId window, int widthPixels, int heightPixels) {
    if (widthPixels <= 0 || heightPixels <= 0) return CaptureError{"empty image size"};
    std::lock_guard lock(connection_->mutex);
    Display* d = connection_->display.get();
    x11::ErrorTrap trap(d);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, Window(window), &attributes) || trap.failed())
        return CaptureError{"no such window"};
    if (attributes.map_state != IsViewable) return CaptureError{"the window is not on screen"};
    XImage* image = XGetImage(d, Window(window), 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image || trap.failed()) {
        if (image) XDestroyImage(image);
        return CaptureError{"the window's pixels could not be read"};
    }
    PixelImage result;
    result.width = widthPixels;
    result.height = heightPixels;
    result.bytesPerRow = std::size_t(widthPixels) * 4;
    result.bgra.resize(result.bytesPerRow * std::size_t(heightPixels));
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->blue_mask == 0xff;
    for (int y = 0; y < heightPixels; ++y) {
        const int sy = int(std::int64_t(y) * image->height / heightPixels);
        for (int x = 0; x < widthPixels; ++x) {
            const int sx = int(std::int64_t(x) * image->width / widthPixels);
            std::uint8_t* out = result.bgra.data() + std::size_t(y) * result.bytesPerRow + std::size_t(x) * 4;
            if (direct) {
                const auto* in = reinterpret_cast<const std::uint8_t*>(image->data) + std::size_t(sy) * image->bytes_per_line + std::size_t(sx) * 4;
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            } else {
                const unsigned long pixel = XGetPixel(image, sx, sy);
                const auto channel = [pixel](unsigned long mask) {
                    if (!mask) return std::uint8_t(0);
                    int shift = 0;
                    while (!((mask >> shift) & 1)) ++shift;
                    const unsigned long max = mask >> shift;
                    return std::uint8_t(((pixel & mask) >> shift) * 255 / max);
                };
                out[0] = channel(image->blue_mask);
                out[1] = channel(image->green_mask);
                out[2] = channel(image->red_mask);
            }
            out[3] = 255;
        }
    }
    XDestroyImage(image);
    return result;
}

PermissionState X11Permissions::inputMonitoring() {
    auto display = x11::openDisplay();
    if (!display) return PermissionState::unknown;
    int event = 0, error = 0, major = 0, minor = 0, opcode = 0;
    if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor)) return PermissionState::denied;
    if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error)) return PermissionState::denied;
    major = 2;
    minor = 0;
    if (XIQueryVersion(display.get(), &major, &minor) != Success) return PermissionState::denied;
    return PermissionState::granted;
}

bool X11Permissions::screenRecording() { return x11::openDisplay() != nullptr; }

}  // namespace murmurelle
