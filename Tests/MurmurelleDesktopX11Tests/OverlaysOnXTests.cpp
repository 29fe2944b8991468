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

// Xlib's macros (None, Bool, Unsorted...) break Qt's headers: Xlib comes last.
#include "MurmurelleDesktopX11/EwmhWindows.h"
#include "MurmurelleDesktopX11/X11Display.h"

#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

#include <algorithm>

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

// The root's child that holds `window` (its window manager frame, or itself when unmanaged).
Window topLevelOf(Display* d, Window window) {
    while (true) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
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
    const Window hostFrame = topLevelOf(d, *hostWindow);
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
    card.show({double(host.x() + 380), screenHeight - (host.y() + 200), 200, 30}, "Traduction", "Bonjour à tous",
              {}, std::nullopt);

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
    pumpFor(300ms);  // time for a window manager that meant to move the focus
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
    const auto path = testing::savePicture(testing::grabScreen(shot.intersected(QRect(0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))))),
                                           "overlays-without-compositor");
    std::printf("picture: %s\n", path.c_str());
    XDestroyWindow(d, under);
    XSync(d, False);
}

}  // namespace
}  // namespace murmurelle
