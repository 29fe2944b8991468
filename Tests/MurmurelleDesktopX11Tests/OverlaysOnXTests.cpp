#include "SessionQt.h"

#include "Murmurelle/QtMainExecutor.h"
#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleDesktopX11/X11Screens.h"
#include "MurmurelleDesktopX11/XTestKeyboard.h"
#include "MurmurelleOverlay/OverlayWindow.h"
#include "MurmurelleOverlay/PresenceIndicatorWindow.h"
#include "MurmurelleOverlay/QtTextMeasurement.h"
#include "MurmurelleOverlay/TranslationHUDWindow.h"

#include <QPainter>
#include <QWidget>

// Xlib's macros (None, Bool, Unsorted...) break Qt's headers: Xlib comes last.
#include "MurmurelleDesktopX11/EwmhWindows.h"
#include "MurmurelleDesktopX11/OwnWindowsOutOfPicture.h"
#include "MurmurelleDesktopX11/X11Display.h"
#include "MurmurelleDesktopX11/X11WindowCapture.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>

#include <unistd.h>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;
using testing::HostToolkit;
using testing::pumpFor;
using testing::pumpUntil;
using testing::ScopedHost;

// What X says of one of our top-level windows.
struct XWindowState {
    bool viewable = false;
    bool overrideRedirect = false;
    QRect geometry;
};

XWindowState stateOf(Display* d, Window window) {
    x11::ErrorTrap trap(d);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, window, &attributes) || trap.failed()) return {};
    return {attributes.map_state == IsViewable, attributes.override_redirect != 0,
            QRect(attributes.x, attributes.y, attributes.width, attributes.height)};
}

// Where `window` stands in the stacking order of the root's children, bottom first; -1 if absent.
int stackingIndex(Display* d, Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return -1;
    int index = -1;
    for (unsigned i = 0; i < count; ++i)
        if (children[i] == window) index = int(i);
    if (children) XFree(children);
    return index;
}

bool isManaged(Display* d, Window window) {
    const auto clients = x11::cardinals(d, DefaultRootWindow(d), "_NET_CLIENT_LIST");
    return clients && std::find(clients->begin(), clients->end(), window) != clients->end();
}

OverlayDesktop sessionOverlayDesktop(X11Screens& screens) {
    OverlayDesktop desktop;
    desktop.screens = [&screens] {
        std::vector<OverlayScreen> list;
        for (const auto& screen : screens.screens()) list.push_back({screen.frame, screen.visibleFrame});
        return list;
    };
    desktop.mainScreen = [&screens]() -> std::optional<OverlayScreen> {
        const auto screen = screens.mainScreen();
        if (!screen) return std::nullopt;
        return OverlayScreen{screen->frame, screen->visibleFrame};
    };
    desktop.translucency = [&screens] { return screens.hasCompositor(); };
    return desktop;
}

TEST(OverlaysOnX, NeverTakeTheFocusStayAboveAndLetTheClicksThrough) {
    REQUIRE_SESSION();
    testing::sessionApplication();
    ScopedHost gtk(HostToolkit::gtk);
    ASSERT_TRUE(gtk.host);
    auto display = x11::openDisplay();
    ASSERT_TRUE(display);
    Display* d = display.get();
    const auto hostWindow = x11::activeWindow(d);
    ASSERT_TRUE(hostWindow);
    const Window hostFrame = x11::topLevelOf(d, *hostWindow);
    XWindowAttributes hostAttributes{};
    ASSERT_TRUE(XGetWindowAttributes(d, hostFrame, &hostAttributes));
    const QRect host(hostAttributes.x, hostAttributes.y, hostAttributes.width, hostAttributes.height);

    auto screens = X11Screens::open();
    ASSERT_TRUE(screens);
    // Xvfb runs no compositing manager: the windows fall back to opaque, cut to their shape.
    EXPECT_FALSE(screens->hasCompositor());
    const OverlayDesktop desktop = sessionOverlayDesktop(*screens);
    const double screenHeight = screens->screens().front().frame.height;
    QtMainExecutor main;
    QtTextMeasurement measurement;

    // A window of another client under where the ghost will be, told of every click it gets.
    const Window under = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, host.bottom() + 40, 320, 60, 0, 0, 0xd8e4f0);
    XSetWindowAttributes unmanaged{};
    unmanaged.override_redirect = True;
    XChangeWindowAttributes(d, under, CWOverrideRedirect, &unmanaged);
    XSelectInput(d, under, ButtonPressMask);
    XMapRaised(d, under);
    XSync(d, False);

    OverlayWindow ghost(desktop, measurement, Environment::process());
    ghost.show("bonjour le monde", {50, double(host.bottom() + 55), 1, 20});
    PresenceIndicatorWindow badge(desktop);
    badge.show({double(host.x() + 40), double(host.y() + 60), 200, 30});
    TranslationHUDWindow card(desktop, main, Clock::system());
    card.show({double(host.x() + 380), screenHeight - (host.y() + 200), 200, 30}, "Traduction", "Bonjour à tous", {},
              std::nullopt);

    const struct {
        const char* name;
        OverlayPanel& panel;
    } kPanels[] = {{"ghost", ghost.panel()}, {"badge", badge.panel()}, {"card", card.panel()}};
    for (const auto& p : kPanels) {
        SCOPED_TRACE(p.name);
        const Window window = Window(p.panel.winId());
        ASSERT_TRUE(pumpUntil([&] { return stateOf(d, window).viewable; }));
        EXPECT_FALSE(p.panel.isTranslucent());
        // Unmanaged: no window manager focuses it, frames it or lists it on a task bar.
        EXPECT_TRUE(stateOf(d, window).overrideRedirect);
        EXPECT_FALSE(isManaged(d, window));
        EXPECT_GT(stackingIndex(d, window), stackingIndex(d, hostFrame));
        // Cut to what it draws: some of its pixels, not all of them.
        ASSERT_TRUE(pumpUntil([&] { return !p.panel.mask().isEmpty(); }));
        const QRegion all(p.panel.rect());
        EXPECT_NE(p.panel.mask(), all);
        EXPECT_FALSE(p.panel.mask().intersected(all).isEmpty());
    }
    // Any focus move the window manager meant to make for our windows is made once it answered this.
    ASSERT_TRUE(testing::windowManagerCaughtUp(d, 10s))
        << "the window manager never answered a request for frame extents";
    EXPECT_EQ(x11::activeWindow(d), hostWindow);

    // A click on the ghost's text reaches the window under it.
    const QRect ghostArea = ghost.panel().geometry();
    const QPoint onText = ghost.panel().mask().boundingRect().center() + ghostArea.topLeft();
    XTestFakeMotionEvent(d, -1, onText.x(), onText.y(), 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
    bool clicked = false;
    EXPECT_TRUE(pumpUntil([&] {
        XEvent event;
        while (XCheckWindowEvent(d, under, ButtonPressMask, &event)) clicked = true;
        return clicked;
    }));

    // Typing still goes to the host, under its badge.
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard);
    keyboard->typeText(u"Salut");
    EXPECT_TRUE(pumpUntil([&] { return gtk.host->text() == "Salut"; })) << gtk.host->text();
    EXPECT_EQ(x11::activeWindow(d), hostWindow);

    pumpFor(100ms);
    const QRect shot = host.united(ghostArea).united(card.panel().geometry()).adjusted(-20, -20, 20, 20);
    const auto path = testing::savePicture(
        testing::grabScreen(
            shot.intersected(QRect(0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))))),
        "overlays-without-compositor");
    std::printf("picture: %s\n", path.c_str());
    XDestroyWindow(d, under);
    XSync(d, False);
}

// A floating window of ours in a colour no host paints, made like the overlays: a tool tip, unmanaged,
// shown without taking the focus, and cut to `mask` when one is given.
class MagentaPatch : public QWidget {
public:
    MagentaPatch(const QRect& geometry, const QRegion& mask)
        : QWidget(nullptr,
                  Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setGeometry(geometry);
        if (!mask.isEmpty()) setMask(mask);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(255, 0, 255)); }
};

bool isMagenta(int red, int green, int blue) {
    return red > 200 && green < 60 && blue > 200;
}

// A window's bounding shape as X holds it: whether it has one, and its rectangles.
std::pair<bool, std::vector<QRect>> boundingShapeOf(Display* d, Window window) {
    int shaped = 0, clipShaped = 0, x = 0, y = 0, cx = 0, cy = 0;
    unsigned w = 0, h = 0, cw = 0, ch = 0;
    XShapeQueryExtents(d, window, &shaped, &x, &y, &w, &h, &clipShaped, &cx, &cy, &cw, &ch);
    std::vector<QRect> rectangles;
    if (!shaped) return {false, rectangles};
    int count = 0, ordering = 0;
    XRectangle* list = XShapeGetRectangles(d, window, ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i) rectangles.emplace_back(list[i].x, list[i].y, list[i].width, list[i].height);
    if (list) XFree(list);
    return {true, rectangles};
}

TEST(OverlaysOnX, StayOutOfTheCaptureOfTheWindowUnderThem) {
    REQUIRE_SESSION();
    testing::sessionApplication();
    // A Qt host leaves its window's background to X (none): only its own repaint brings its pixels back.
    ScopedHost qt(HostToolkit::qt);
    ASSERT_TRUE(qt.host);
    auto display = x11::openDisplay();
    ASSERT_TRUE(display);
    Display* d = display.get();
    const auto hostWindow = x11::activeWindow(d);
    ASSERT_TRUE(hostWindow);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(d, *hostWindow, &attributes));
    int hostX = 0, hostY = 0;
    Window child = 0;
    XTranslateCoordinates(d, *hostWindow, DefaultRootWindow(d), 0, 0, &hostX, &hostY, &child);
    const QRect host(hostX, hostY, attributes.width, attributes.height);
    auto capture = X11WindowCapture::open();
    ASSERT_TRUE(capture);
    const auto captureHost = [&] {
        // Off the main thread, as the screen context captures; Qt's loop turns meanwhile.
        auto shot = std::async(std::launch::async, [&] {
            return capture->captureWindow(WindowId(*hostWindow), host.width(), host.height());
        });
        pumpUntil([&] { return shot.wait_for(0ms) == std::future_status::ready; });
        auto result = shot.get();
        return std::holds_alternative<PixelImage>(result) ? std::get<PixelImage>(result) : PixelImage{};
    };
    // The host as it looks once it has done painting itself: two captures alike.
    PixelImage before = captureHost();
    ASSERT_TRUE(pumpUntil([&] {
        PixelImage again = captureHost();
        std::swap(again, before);
        return !before.isEmpty() && again == before;
    }));

    // One patch plain, over the field's placeholder text, one cut to a shape with a hole.
    const QRect plainArea(host.x() + 20, host.y() + 66, 90, 28);
    const QRect shapedArea(host.x() + 180, host.y() + 40, 140, 80);
    const QRegion cut = QRegion(0, 0, 140, 80).subtracted(QRegion(40, 20, 60, 40));
    MagentaPatch plain(plainArea, {});
    MagentaPatch shaped(shapedArea, cut);
    const struct {
        const char* name;
        MagentaPatch& patch;
        QPoint painted;  // a point of the screen the patch paints
    } kPatches[] = {{"plain", plain, plainArea.center()}, {"shaped", shaped, shapedArea.topLeft() + QPoint(10, 10)}};
    const auto showsMagenta = [](const QPoint& point) {
        const QRgb pixel = testing::grabScreen(QRect(point, QSize(1, 1))).pixel(0, 0);
        return isMagenta(qRed(pixel), qGreen(pixel), qBlue(pixel));
    };
    std::vector<std::pair<bool, std::vector<QRect>>> shapes;
    for (const auto& p : kPatches) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(pumpUntil([&] { return stateOf(d, Window(p.patch.winId())).viewable && showsMagenta(p.painted); }));
        shapes.push_back(boundingShapeOf(d, Window(p.patch.winId())));
    }
    ASSERT_FALSE(shapes[0].first);
    ASSERT_TRUE(shapes[1].first);

    const PixelImage image = captureHost();
    ASSERT_FALSE(image.isEmpty());
    testing::savePicture(
        QImage(image.bgra.data(), image.width, image.height, qsizetype(image.bytesPerRow), QImage::Format_RGB32),
        "capture-under-our-windows");
    int magenta = 0, unlike = 0, under = 0, drawn = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const auto* p = image.pixel(x, y);
            if (isMagenta(p[2], p[1], p[0])) ++magenta;
            if (!plainArea.contains(host.topLeft() + QPoint(x, y)) &&
                !shapedArea.contains(host.topLeft() + QPoint(x, y)))
                continue;
            ++under;
            if (std::memcmp(p, before.pixel(x, y), 3) != 0) ++unlike;
            if (before.pixel(x, y)[1] < 200) ++drawn;
        }
    EXPECT_EQ(magenta, 0);
    // What lies under the patches is the host's own drawing again (its text), not a flat colour.
    EXPECT_GT(drawn, 40);
    EXPECT_LT(unlike, drawn / 4) << unlike << " of " << under;

    // Back as they were: viewable, with the same shape or none, painted again.
    for (std::size_t i = 0; i < std::size(kPatches); ++i) {
        const auto& p = kPatches[i];
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(stateOf(d, Window(p.patch.winId())).viewable);
        EXPECT_EQ(boundingShapeOf(d, Window(p.patch.winId())), shapes[i]);
        EXPECT_TRUE(pumpUntil([&] { return showsMagenta(p.painted); }));
    }
    testing::savePicture(testing::grabScreen(host.united(shapedArea).adjusted(-10, -10, 10, 10)),
                         "capture-leaves-our-windows-shown");
}

TEST(OverlaysOnX, LeaveNoPixelOfOursOnAWindowThatDoesNotRepaint) {
    REQUIRE_SESSION();
    testing::sessionApplication();
    auto display = x11::openDisplay();
    ASSERT_TRUE(display);
    Display* d = display.get();
    // A window of another client that paints once and never again: no background, no exposures heard.
    const QRect area(60, 400, 300, 100);
    XSetWindowAttributes settings{};
    settings.override_redirect = True;
    settings.background_pixmap = None;
    const Window still =
        XCreateWindow(d, DefaultRootWindow(d), area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap, &settings);
    XMapRaised(d, still);
    XSync(d, False);
    ASSERT_TRUE(pumpUntil([&] { return stateOf(d, still).viewable; }));
    GC gc = XCreateGC(d, still, 0, nullptr);
    XSetForeground(d, gc, 0x20a040);
    XFillRectangle(d, still, gc, 0, 0, unsigned(area.width()), unsigned(area.height()));
    XSync(d, False);

    const QRect patchArea(area.x() + 100, area.y() + 20, 80, 40);
    MagentaPatch patch(patchArea, {});
    ASSERT_TRUE(pumpUntil([&] {
        const QRgb pixel = testing::grabScreen(QRect(patchArea.center(), QSize(1, 1))).pixel(0, 0);
        return isMagenta(qRed(pixel), qGreen(pixel), qBlue(pixel));
    }));
    auto capture = X11WindowCapture::open();
    ASSERT_TRUE(capture);
    const auto shot = capture->captureWindow(WindowId(still), area.width(), area.height());
    ASSERT_TRUE(std::holds_alternative<PixelImage>(shot));
    const auto& image = std::get<PixelImage>(shot);
    // Where the window did not repaint, the capture carries on its neighbouring colour.
    int unlike = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const auto* p = image.pixel(x, y);
            if (p[2] != 0x20 || p[1] != 0xa0 || p[0] != 0x40) ++unlike;
        }
    EXPECT_EQ(unlike, 0);
    EXPECT_TRUE(stateOf(d, Window(patch.winId())).viewable);
    XFreeGC(d, gc);
    XDestroyWindow(d, still);
    XSync(d, False);
}

TEST(OverlaysOnX, AWindowOfOursThatGoesAwayMidCaptureLeavesTheOthersToComeBack) {
    REQUIRE_SESSION();
    testing::sessionApplication();
    auto display = x11::openDisplay();
    ASSERT_TRUE(display);
    Display* d = display.get();
    XSetWindowAttributes settings{};
    settings.override_redirect = True;
    settings.background_pixel = 0xffffff;
    const Window target = XCreateWindow(d, DefaultRootWindow(d), 60, 400, 300, 100, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWOverrideRedirect | CWBackPixel, &settings);
    XMapRaised(d, target);
    XSync(d, False);
    auto lost = std::make_unique<MagentaPatch>(QRect(80, 420, 60, 40), QRegion());
    MagentaPatch kept(QRect(200, 420, 60, 40), QRegion());
    const Window lostWindow = Window(lost->winId()), keptWindow = Window(kept.winId());
    ASSERT_TRUE(pumpUntil([&] { return stateOf(d, lostWindow).viewable && stateOf(d, keptWindow).viewable; }));

    auto captureDisplay = x11::openDisplay();
    ASSERT_TRUE(captureDisplay);
    x11::OwnWindowsOutOfPicture ours(captureDisplay.get(), target, ProcessId(getpid()));
    EXPECT_EQ(ours.count(), 2u);
    EXPECT_TRUE(boundingShapeOf(d, keptWindow).first);  // cut to nothing
    lost.reset();
    ASSERT_TRUE(pumpUntil([&] {
        x11::ErrorTrap trap(d);
        XWindowAttributes attributes{};
        return !XGetWindowAttributes(d, lostWindow, &attributes) || trap.failed();
    }));
    ours.restore();
    EXPECT_FALSE(boundingShapeOf(d, keptWindow).first);
    EXPECT_TRUE(stateOf(d, keptWindow).viewable);
    XDestroyWindow(d, target);
    XSync(d, False);
}

}  // namespace
}  // namespace murmurelle

namespace murmurelle {
namespace {

// The lowest and rightmost pixel rows a panel's shape reaches, in its own coordinates.
QRect shapeBounds(const OverlayPanel& panel) {
    return panel.mask().boundingRect();
}
// How much of the window its shape keeps, from 0 to 1.
double shapeShare(const OverlayPanel& panel) {
    double area = 0;
    for (const QRect& rect : panel.mask()) area += double(rect.width()) * rect.height();
    return panel.width() * panel.height() > 0 ? area / (double(panel.width()) * panel.height()) : 0;
}

TEST(OverlaysOnX, ShapesFollowTextThatGrowsWithoutACompositor) {
    REQUIRE_SESSION();
    testing::sessionApplication();
    auto screens = X11Screens::open();
    ASSERT_TRUE(screens);
    ASSERT_FALSE(screens->hasCompositor());
    const OverlayDesktop desktop = sessionOverlayDesktop(*screens);
    const double screenHeight = screens->screens().front().frame.height;
    QtMainExecutor main;
    QtTextMeasurement measurement;

    // The ghost as the user types along it (it shrinks), then a longer one for the next word (it grows).
    OverlayWindow ghost(desktop, measurement, Environment::process());
    const Rect caret{60, screenHeight - 200, 1, 18};
    ghost.show("bonjour le monde", caret);
    ASSERT_TRUE(pumpUntil([&] { return !ghost.panel().mask().isEmpty() && shapeBounds(ghost.panel()).width() > 40; }));
    const int full = shapeBounds(ghost.panel()).width();
    // Only the glyphs: what lies between them, the host's own text among it, stays in sight.
    EXPECT_LT(shapeShare(ghost.panel()), 0.5);
    ghost.show("jour le monde", {caret.x + 20, caret.y, 1, 18});
    ASSERT_TRUE(pumpUntil([&] { return shapeBounds(ghost.panel()).width() < full; }));
    ghost.show("jour le monde entier, et bien plus encore", {caret.x + 20, caret.y, 1, 18});
    EXPECT_TRUE(pumpUntil([&] { return shapeBounds(ghost.panel()).width() > full * 2; }))
        << "the shape kept " << shapeBounds(ghost.panel()).width() << " px of " << ghost.panel().width();
    // The text's last glyphs are inside the shape: its right edge reaches the window's last quarter.
    EXPECT_GT(shapeBounds(ghost.panel()).right(), ghost.panel().width() * 3 / 4);
    EXPECT_LT(shapeShare(ghost.panel()), 0.5);
    testing::savePicture(testing::grabScreen(ghost.panel().geometry().adjusted(-10, -10, 10, 10)), "ghost-grown");

    // A card whose body gains lines: its last line is inside the shape.
    TranslationHUDWindow card(desktop, main, Clock::system());
    card.show({300, screenHeight - 300, 240, 30}, "Traduction", "Bonjour", {}, std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return !card.panel().mask().isEmpty(); }));
    const int shortHeight = shapeBounds(card.panel()).height();
    card.update("Bonjour à tous, merci pour votre message d'hier soir.\nÀ demain, et bonne soirée à vous tous.");
    card.setBadge("⚠︎ le texte a changé : champ laissé tel quel");
    EXPECT_TRUE(pumpUntil([&] {
        return card.panel().height() > shortHeight + 20 &&
               shapeBounds(card.panel()).bottom() >= card.panel().height() - 16;
    })) << "shape "
        << shapeBounds(card.panel()).height() << " px of " << card.panel().height();
    testing::savePicture(testing::grabScreen(card.panel().geometry().adjusted(-10, -10, 10, 10)), "card-grown");
}

}  // namespace
}  // namespace murmurelle
