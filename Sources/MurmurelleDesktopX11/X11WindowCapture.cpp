/*
 * Lists the windows the window manager knows and copies the pixels of one into a BGRA image of the
 * size asked for. A capture takes our own windows away, waits for the target to repaint, reads it,
 * puts ours back and only then repairs and scales the copy, so they are gone no longer than the
 * read needs. Listing and capturing share one locked connection and so wait for each other. The
 * permission answers open a connection of their own at each call.
 */
#include "MurmurelleDesktopX11/X11WindowCapture.h"

#include "MurmurelleDesktopX11/EwmhWindows.h"
#include "MurmurelleDesktopX11/OwnWindowsOutOfPicture.h"

#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;

// How long our windows may stay out of sight while the captured window paints what they covered.
constexpr auto kRepaintLimit = 200ms;

// Where the window did not repaint in time, what our windows drew gives way to the colour met just
// before it on the row: flat, but nothing of ours for the text recognition to read back.
void paintOver(XImage* image, const x11::OwnWindowsOutOfPicture& ours) {
    const XRectangle box = ours.staleBounds();
    // The box may reach past the image, so it is clipped: x = -5 with width 105 gives columns 0 to
    // 99.
    const int left = std::max(0, int(box.x)), right = std::min(image->width, box.x + int(box.width));
    const int top = std::max(0, int(box.y)), bottom = std::min(image->height, box.y + int(box.height));
    if (left >= right) return;
    for (int y = top; y < bottom; ++y) {
        // The row starts with the pixel left of the box: for columns 100 to 299 that is 99. A box
        // at the left edge has none, so the first pixel to its right serves. Each pixel that is
        // not ours then becomes the new fill.
        unsigned long fill = XGetPixel(image, left > 0 ? left - 1 : std::min(right, image->width - 1), y);
        for (int x = left; x < right; ++x) {
            if (ours.showsOurPixels(x, y))
                XPutPixel(image, x, y, fill);
            else
                fill = XGetPixel(image, x, y);
        }
    }
}

}  // namespace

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

// open() gives no object without a display, so one it returned answers true.
bool X11WindowCapture::preflightAccess() {
    return connection_->display != nullptr;
}
bool X11WindowCapture::requestAccess() {
    return preflightAccess();
}

std::variant<std::vector<ShareableWindow>, CaptureError> X11WindowCapture::shareableWindows() {
    std::lock_guard lock(connection_->mutex);
    Display* d = connection_->display.get();
    const auto clients = x11::clientsFrontToBack(d);
    // A missing list is an error, so that it is not mistaken for a desktop without windows.
    if (!clients) return CaptureError{"the window manager keeps no client list"};
    std::vector<ShareableWindow> result;
    for (const Window id : *clients) {
        const auto window = x11::describe(d, id);
        if (window.hidden || !window.frame) continue;
        result.push_back({WindowId(id), window.pid, x11::desktopEntryId(window), *window.frame});
    }
    return result;
}

std::variant<PixelImage, CaptureError> X11WindowCapture::captureWindow(WindowId window, int widthPixels,
                                                                       int heightPixels) {
    // Both sizes are divisors in the scaling below, so zero must not get past here.
    if (widthPixels <= 0 || heightPixels <= 0) return CaptureError{"empty image size"};
    std::lock_guard lock(connection_->mutex);
    Display* d = connection_->display.get();
    XWindowAttributes attributes;
    {
        // The window may vanish at any moment, and without a trap Xlib's default handler would end
        // the process on the BadWindow error.
        x11::ErrorTrap trap(d);
        if (!XGetWindowAttributes(d, Window(window), &attributes) || trap.failed())
            return CaptureError{"no such window"};
    }
    if (attributes.map_state != IsViewable) return CaptureError{"the window is not on screen"};
    // The image is the window's own content: our windows over it are taken out of the picture first.
    x11::OwnWindowsOutOfPicture ours(d, Window(window), ProcessId(getpid()));
    const bool repainted = ours.awaitRepaint(kRepaintLimit);
    XImage* image = nullptr;
    bool failed = false;
    {
        x11::ErrorTrap trap(d);
        // The size was read earlier: if the window has shrunk since, the server answers BadMatch
        // and the capture fails instead of returning part of it.
        image = XGetImage(d, Window(window), 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                          ZPixmap);
        failed = trap.failed();
    }
    // Comes before the failure check, so our windows return on both paths.
    ours.restore();
    if (!image || failed) {
        if (image) XDestroyImage(image);
        return CaptureError{"the window's pixels could not be read"};
    }
    // Works in the window's own coordinates, so it must run before the scaling.
    if (!repainted) paintOver(image, ours);
    PixelImage result;
    result.width = widthPixels;
    result.height = heightPixels;
    result.bytesPerRow = std::size_t(widthPixels) * 4;
    result.bgra.resize(result.bytesPerRow * std::size_t(heightPixels));
    // With these masks a little-endian 32-bit pixel already lies in memory as blue, green, red,
    // and its bytes can be copied. Other layouts, such as 10 bits per channel, go through the
    // masks.
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->blue_mask == 0xff;
    for (int y = 0; y < heightPixels; ++y) {
        // Takes the nearest source row, rounded down: from 1000 rows to 400, row 3 reads 7 and the
        // last, 399, reads 997, so the index stays below the height. The 64-bit product cannot
        // overflow.
        const int sy = int(std::int64_t(y) * image->height / heightPixels);
        for (int x = 0; x < widthPixels; ++x) {
            const int sx = int(std::int64_t(x) * image->width / widthPixels);
            std::uint8_t* out = result.bgra.data() + std::size_t(y) * result.bytesPerRow + std::size_t(x) * 4;
            if (direct) {
                const auto* in = reinterpret_cast<const std::uint8_t*>(image->data) +
                                 std::size_t(sy) * image->bytes_per_line + std::size_t(sx) * 4;
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            } else {
                const unsigned long pixel = XGetPixel(image, sx, sy);
                const auto channel = [pixel](unsigned long mask) {
                    // An empty mask has no set bit, and the search for the shift below would not
                    // end.
                    if (!mask) return std::uint8_t(0);
                    int shift = 0;
                    while (!((mask >> shift) & 1)) ++shift;
                    // Stretches the channel to 0..255: a mask of 0xf800 gives shift 11 and max 31,
                    // so a value of 16 becomes 131.
                    const unsigned long max = mask >> shift;
                    return std::uint8_t(((pixel & mask) >> shift) * 255 / max);
                };
                out[0] = channel(image->blue_mask);
                out[1] = channel(image->green_mask);
                out[2] = channel(image->red_mask);
            }
            // The image is opaque: the source pixel's fourth byte is not carried over.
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
    // The call takes the version we ask for in these two and writes the server's back; they still
    // hold XTest's from above, so they are set anew.
    major = 2;
    minor = 0;
    if (XIQueryVersion(display.get(), &major, &minor) != Success) return PermissionState::denied;
    return PermissionState::granted;
}

// X has no separate permission for reading pixels: a client that can connect may ask for them.
bool X11Permissions::screenRecording() {
    return x11::openDisplay() != nullptr;
}

}  // namespace murmurelle
