#include "BackendTest.h"
#include "TextImages.h"

#include "MurmurelleBase/BlockingWaits.h"
#include "MurmurelleDesktopX11/X11EventThread.h"
#include "MurmurelleDesktopX11/X11KeyTap.h"
#include "MurmurelleDesktopX11/X11Pasteboard.h"
#include "MurmurelleDesktopX11/X11Screens.h"
#include "MurmurelleDesktopX11/X11WindowCapture.h"
#include "MurmurelleDesktopX11/X11Workspace.h"
#include "MurmurelleDesktopX11/XInputKeyMonitor.h"

// After the test framework, whose names X's macros (None, Bool) would replace.
#include "MurmurelleDesktopX11/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <optional>
#include <thread>

namespace murmurelle {
namespace {

using namespace std::chrono_literals;

void press(XTestKeyboard& keyboard, std::int64_t keyCode) {
    keyboard.post(*keyboard.makeKeyEvent(KeyEventSource::privateState, keyCode, true));
    keyboard.post(*keyboard.makeKeyEvent(KeyEventSource::privateState, keyCode, false));
}

// Presses `keyCode` until `seen` holds: a key a tap intercepts reaches its callback once the tap's
// grabs, all taken in one turn of the event thread, are in place. The hosts ignore an Escape that
// reaches them before.
template <class Seen>
bool pressUntil(XTestKeyboard& keyboard, std::int64_t keyCode, Seen seen) {
    return eventually([&] {
        press(keyboard, keyCode);
        return eventually(seen, 200ms);
    });
}

// Whether another client holds a grab of `keycode` with `modifiers` on the root window, as the server
// answers a grab of our own (refused when another holds it; let go at once otherwise). Only where no
// tap of the test may take the key meanwhile: that tap's grab would be refused.
bool grabbedByAnother(Display* display, KeyCode keycode, unsigned int modifiers) {
    const Window root = DefaultRootWindow(display);
    x11::ErrorTrap trap(display);
    XGrabKey(display, keycode, modifiers, root, False, GrabModeAsync, GrabModeAsync);
    const bool refused = trap.failed();
    if (!refused) {
        XUngrabKey(display, keycode, modifiers, root);
        XSync(display, False);
    }
    return refused;
}

TEST(X11Services, ListWindowsAndTheActiveApplication) {
    REQUIRE_SESSION();
    ScopedHost gtk(HostToolkit::gtk);
    ASSERT_TRUE(gtk.host);
    SerialQueue main("main");
    auto events = X11EventThread::open();
    ASSERT_TRUE(events);
    auto workspace = X11Workspace::open(*events, main);
    ASSERT_TRUE(workspace);

    const auto front = workspace->frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, gtk.host->pid);
    EXPECT_TRUE(front->isActive);
    // No desktop file and no application id: the class of WM_CLASS stands in.
    EXPECT_EQ(front->bundleIdentifier, "Gtk-text-host");
    EXPECT_EQ(workspace->ownPid(), getpid());

    const auto windows = workspace->onScreenWindows();
    ASSERT_TRUE(windows);
    ASSERT_FALSE(windows->empty());
    EXPECT_EQ(windows->front().ownerPid, gtk.host->pid);
    EXPECT_EQ(windows->front().title, gtk.host->title);
    ASSERT_TRUE(windows->front().frame);
    EXPECT_GT(windows->front().frame->width, 100);

    auto screens = X11Screens::open();
    ASSERT_TRUE(screens);
    ASSERT_EQ(screens->screens().size(), 1u);
    EXPECT_EQ(screens->screens().front().frame, (Rect{0, 0, 1024, 768}));
}

// The screens are kept between reads, which would hide a new work area (a panel added, a monitor
// plugged) if the kept answer did not follow the root window's changes. A panel's strut is what makes
// the window manager set a new one: the one it computes and keeps, where a work area written by
// anyone else it would put back.
TEST(X11Services, ScreensFollowTheWorkAreaTheWindowManagerSets) {
    REQUIRE_SESSION();
    auto other = x11::openDisplay();
    ASSERT_TRUE(other);
    Display* d = other.get();
    // The session's window manager may still be starting: it manages a panel once it announced itself.
    ASSERT_TRUE(testing::eventually([&] {
        return x11::cardinals(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").has_value() &&
               x11::cardinals(d, DefaultRootWindow(d), "_NET_WORKAREA").has_value();
    }));
    auto screens = X11Screens::open();
    ASSERT_TRUE(screens);
    const Rect before = screens->screens().front().visibleFrame;
    const Window panel = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1024, 40, 0, 0, 0);
    const long strut[4] = {0, 0, 40, 0};  // left, right, top, bottom
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 4);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    XMapWindow(d, panel);
    XSync(d, False);
    const auto serverWorkAreaTop = [&] {
        const auto area = x11::cardinals(d, DefaultRootWindow(d), "_NET_WORKAREA");
        return area && area->size() >= 4 ? double(long((*area)[1])) : -1.0;
    };
    // The window manager takes its time with a new window now and then; the kept answer's age (5 s)
    // must not be what brings the new one, so both waits stay well under it.
    if (!testing::eventually([&] { return serverWorkAreaTop() == before.y + 40; }, std::chrono::milliseconds(2500))) {
        XDestroyWindow(d, panel);
        XSync(d, False);
        GTEST_SKIP() << "the window manager gave the panel no work area";
    }
    EXPECT_TRUE(testing::eventually([&] { return screens->screens().front().visibleFrame.y == before.y + 40; },
                                    std::chrono::milliseconds(1500)));
    XDestroyWindow(d, panel);
    XSync(d, False);
    ASSERT_TRUE(testing::eventually([&] { return serverWorkAreaTop() == before.y; }, std::chrono::milliseconds(2500)));
    EXPECT_TRUE(testing::eventually([&] { return screens->screens().front().visibleFrame == before; },
                                    std::chrono::milliseconds(1500)));
}

TEST(X11Services, TellLaunchesAndTerminationsOnTheMainExecutor) {
    REQUIRE_SESSION();
    SerialQueue main("main");
    auto events = X11EventThread::open();
    ASSERT_TRUE(events);
    auto workspace = X11Workspace::open(*events, main);
    ASSERT_TRUE(workspace);
    std::mutex mutex;
    std::vector<ProcessId> launched, ended;
    std::atomic<bool> offMain{false};
    auto launches = workspace->observeLaunches([&](const RunningApplication& app) {
        if (!main.isCurrent()) offMain = true;
        std::lock_guard lock(mutex);
        launched.push_back(app.pid);
    });
    auto terminations = workspace->observeTerminations([&](const RunningApplication& app) {
        std::lock_guard lock(mutex);
        ended.push_back(app.pid);
    });
    ProcessId pid = 0;
    {
        ScopedHost qt(HostToolkit::qt);
        ASSERT_TRUE(qt.host);
        pid = qt.host->pid;
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return std::find(launched.begin(), launched.end(), pid) != launched.end();
        }));
    }
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return std::find(ended.begin(), ended.end(), pid) != ended.end();
    }));
    EXPECT_FALSE(offMain);
}

TEST(X11Services, CaptureAWindowThatIsNotBlank) {
    REQUIRE_SESSION();
    ScopedHost gtk(HostToolkit::gtk);
    ASSERT_TRUE(gtk.host);
    auto capture = X11WindowCapture::open();
    ASSERT_TRUE(capture);
    EXPECT_TRUE(capture->preflightAccess());
    const auto list = capture->shareableWindows();
    ASSERT_TRUE(std::holds_alternative<std::vector<ShareableWindow>>(list));
    const auto& windows = std::get<std::vector<ShareableWindow>>(list);
    const auto it =
        std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.ownerPid == gtk.host->pid; });
    ASSERT_NE(it, windows.end());
    EXPECT_EQ(it->ownerBundleIdentifier, "Gtk-text-host");

    const auto shot = capture->captureWindow(it->id, int(it->frame.width), int(it->frame.height));
    ASSERT_TRUE(std::holds_alternative<PixelImage>(shot));
    const auto& image = std::get<PixelImage>(shot);
    ASSERT_FALSE(image.isEmpty());
    testing::writeImage(image, "x11-capture-gtk-host.png");
    // A window with a frame and a field has at least two colours.
    std::set<std::uint32_t> colours;
    for (int y = 0; y < image.height; y += 4)
        for (int x = 0; x < image.width; x += 4) {
            const auto* p = image.pixel(x, y);
            colours.insert(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16);
        }
    EXPECT_GE(colours.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<CaptureError>(capture->captureWindow(0x7ffffff, 10, 10)));

    X11Permissions permissions;
    EXPECT_EQ(permissions.inputMonitoring(), PermissionState::granted);
    EXPECT_TRUE(permissions.screenRecording());
}

TEST(X11Services, TypeAnyTextAndSeeTheKeysInTheMonitor) {
    REQUIRE_SESSION();
    ScopedHost gtk(HostToolkit::gtk);
    ASSERT_TRUE(gtk.host);
    SerialQueue main("main");
    auto keyboard = XTestKeyboard::open();
    auto events = X11EventThread::open();
    ASSERT_TRUE(events);
    auto monitor = XInputKeyMonitor::open(*events, main, getpid());
    ASSERT_TRUE(keyboard);
    ASSERT_TRUE(monitor);
    std::atomic<int> keyDowns{0};
    std::atomic<bool> sawA{false};
    std::atomic<bool> sawCapitalA{false};
    auto subscription = monitor->observeKeyDowns([&](const KeyEvent& event) {
        ++keyDowns;
        if (event.keyCode == 0 && event.text == u"a") sawA = true;
        if (event.keyCode == 0 && event.text == u"A" && (event.flags & keyflag::shift)) sawCapitalA = true;
    });
    std::atomic<bool> sawEscape{false};
    auto probe = monitor->observeKeyDowns([&](const KeyEvent& event) {
        if (event.keyCode == keycode::escape) sawEscape = true;
    });
    // The monitor sees keys before the sentence starts (the host ignores Escape).
    ASSERT_TRUE(pressUntil(*keyboard, keycode::escape, [&] { return sawEscape.load(); }))
        << "the monitor never saw a key";

    // The modifiers follow the keyboard: the capital comes with Shift, every later "a" without it.
    const std::string typed = "Ah, café à l'été 😀 ça va !";
    keyboard->typeText(text::toUtf16(typed));
    EXPECT_TRUE(eventually([&] { return gtk.host->text() == typed; })) << gtk.host->text();
    EXPECT_TRUE(eventually([&] { return sawCapitalA.load(); }));
    EXPECT_TRUE(eventually([&] { return sawA.load(); }));
    EXPECT_GE(keyDowns.load(), 10);

    // A key event with no text: Backspace through the keymap.
    const auto down = keyboard->makeKeyEvent(KeyEventSource::privateState, keycode::backspace, true);
    const auto up = keyboard->makeKeyEvent(KeyEventSource::privateState, keycode::backspace, false);
    ASSERT_TRUE(down && up);
    keyboard->post(*down);
    keyboard->post(*up);
    EXPECT_TRUE(eventually([&] { return gtk.host->text() == typed.substr(0, typed.size() - 1); })) << gtk.host->text();
}

TEST(X11Services, AKeyPostedByAThreadThatMustNotWaitGoesAfterTheTextBeingTyped) {
    REQUIRE_SESSION();
    ScopedHost gtk(HostToolkit::gtk);
    ASSERT_TRUE(gtk.host);
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard);
    // Characters the keymap lacks: each batch is bound, settled and tapped, the connection held throughout.
    const std::string typed = "éèêëàâäîïôöûüçœæÉÈÊËÀÂÄÎÏÔÖÛÜÇŒÆ éèêëàâäîïôöûüç";
    std::atomic<bool> typingDone{false};
    std::thread typing([&] {
        keyboard->typeText(text::toUtf16(typed));
        typingDone = true;
    });
    ASSERT_TRUE(eventually([&] { return !gtk.host->text().empty(); })) << "the typing did not start";
    const auto down = keyboard->makeKeyEvent(KeyEventSource::privateState, keycode::backspace, true);
    const auto up = keyboard->makeKeyEvent(KeyEventSource::privateState, keycode::backspace, false);
    ASSERT_TRUE(down && up);
    {
        const ScopedDisallowWaits mainThread;
        keyboard->post(*down);
        keyboard->post(*up);
        EXPECT_FALSE(typingDone.load()) << "the key waited for the whole text";
    }
    typing.join();
    // After the text, never inside it.
    EXPECT_TRUE(eventually([&] { return gtk.host->text() == typed.substr(0, typed.size() - 2); })) << gtk.host->text();
}

TEST(X11Services, ReadTheClipboardAndCountItsChanges) {
    REQUIRE_SESSION();
    auto events = X11EventThread::open();
    ASSERT_TRUE(events);
    auto pasteboard = X11Pasteboard::open(*events);
    ASSERT_TRUE(pasteboard);
    EXPECT_EQ(pasteboard->plainText(), std::nullopt);
    const auto before = pasteboard->changeCount();
    {
        ScopedHost gtk(HostToolkit::gtk, HostField::copy);
        ASSERT_TRUE(gtk.host);
        EXPECT_TRUE(eventually([&] { return pasteboard->changeCount() > before; }));
        EXPECT_TRUE(eventually([&] { return pasteboard->plainText() == "Texte copié ✓"; }));
    }
    // Without a clipboard manager the text leaves with its owner.
    EXPECT_TRUE(eventually([&] { return !pasteboard->plainText(); }));
}

// An owner of the clipboard that answers as a password manager's does on X: the text, and under
// `x-kde-passwordManagerHint` the mark it gives it, when it gives one.
class ClipboardOwner {
public:
    ClipboardOwner(std::string text, std::optional<std::string> mark)
        : text_(std::move(text)), mark_(std::move(mark)), display_(x11::openDisplay()) {
        Display* d = display_.get();
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
        XSetSelectionOwner(d, x11::atom(d, "CLIPBOARD"), window_, CurrentTime);
        // Done by the server once built: a reader's later request finds this owner, not the last one.
        XSync(d, False);
        owns_ = XGetSelectionOwner(d, x11::atom(d, "CLIPBOARD")) == window_;
        thread_ = std::thread([this] { serve(); });
    }
    bool owns() const { return owns_; }
    ~ClipboardOwner() {
        stopping_ = true;
        thread_.join();
        XDestroyWindow(display_.get(), window_);
        XFlush(display_.get());
    }

private:
    void serve() {
        Display* d = display_.get();
        const Atom utf8 = x11::atom(d, "UTF8_STRING");
        const Atom hint = x11::atom(d, "x-kde-passwordManagerHint");
        while (!stopping_) {
            if (XPending(d) == 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            XEvent event;
            XNextEvent(d, &event);
            if (event.type != SelectionRequest) continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.time = request.time;
            reply.property = None;
            const std::string* bytes = nullptr;
            if (request.target == utf8) bytes = &text_;
            if (request.target == hint && mark_) bytes = &*mark_;
            if (bytes) {
                XChangeProperty(d, request.requestor, request.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(bytes->data()), int(bytes->size()));
                reply.property = request.property;
            }
            XSendEvent(d, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(d);
        }
    }

    const std::string text_;
    const std::optional<std::string> mark_;
    x11::DisplayPtr display_;
    Window window_ = 0;
    bool owns_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

TEST(X11Services, ClipboardTextMarkedSecretByItsOwnerReadsAsNone) {
    REQUIRE_SESSION();
    auto events = X11EventThread::open();
    ASSERT_TRUE(events);
    auto pasteboard = X11Pasteboard::open(*events);
    ASSERT_TRUE(pasteboard);
    const struct {
        const char* label;
        std::optional<std::string> mark;
        std::optional<std::string> read;
    } kCases[] = {
        {"no mark", std::nullopt, "correct horse battery staple"},
        {"marked secret", "secret", std::nullopt},
        {"another mark", "public", "correct horse battery staple"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // The last owner's going may still be on its way to the count: the count only says the
        // pasteboard saw a change since, and the owner itself says the read is of its text.
        const auto before = pasteboard->changeCount();
        ClipboardOwner owner("correct horse battery staple", c.mark);
        ASSERT_TRUE(owner.owns()) << "the server gave the clipboard to another owner";
        EXPECT_TRUE(eventually([&] { return pasteboard->changeCount() > before; }))
            << "the pasteboard never counted the new owner";
        EXPECT_EQ(pasteboard->plainText(), c.read);
    }
}

TEST(X11Services, TapSwallowsAGrabbedKeyAndReplaysAPassedOne) {
    REQUIRE_SESSION();
    auto probe = x11::openDisplay();
    ASSERT_TRUE(probe);
    const KeyCode tabCode = XKeysymToKeycode(probe.get(), XK_Tab);
    for (const auto toolkit : {HostToolkit::gtk, HostToolkit::qt}) {
        SCOPED_TRACE(toolkit == HostToolkit::gtk ? "GTK" : "Qt");
        ScopedHost host(toolkit, HostField::area);
        ASSERT_TRUE(host.host);
        auto keyboard = XTestKeyboard::open();
        ASSERT_TRUE(keyboard);
        std::atomic<int> seen{0};
        std::atomic<int> escapes{0};
        // The tap and the key monitor on one event thread, as in the program.
        SerialQueue main("main");
        auto events = X11EventThread::open();
        ASSERT_TRUE(events);
        X11KeyTapProvider provider(*events);
        auto tap = provider.createTap("key tap", [&](KeyTapEventType type, const KeyEvent& event) {
            if (type != KeyTapEventType::keyDown) return KeyTapVerdict::pass;
            if (event.keyCode == keycode::escape) {
                ++escapes;
                return KeyTapVerdict::swallow;
            }
            if (event.keyCode != keycode::tab) return KeyTapVerdict::pass;
            // The first Tab is ours; the second reaches the host.
            return ++seen == 1 ? KeyTapVerdict::swallow : KeyTapVerdict::pass;
        });
        ASSERT_TRUE(tap);
        EXPECT_FALSE(tap->isEnabled());
        // The key monitor sees every Tab, the swallowed one too.
        auto monitor = XInputKeyMonitor::open(*events, main, getpid());
        ASSERT_TRUE(monitor);
        std::atomic<int> monitoredTabs{0};
        std::atomic<int> monitoredEscapes{0};
        auto subscription = monitor->observeKeyDowns([&](const KeyEvent& event) {
            if (event.keyCode == keycode::tab) ++monitoredTabs;
            if (event.keyCode == keycode::escape) ++monitoredEscapes;
        });
        tap->setInterceptedKeys({KeyChord{keycode::tab, 0}, KeyChord{keycode::escape, 0}});
        tap->setEnabled(true);
        ASSERT_TRUE(pressUntil(*keyboard, keycode::escape, [&] { return escapes.load() > 0; }))
            << "the tap never held its keys";

        keyboard->typeText(u"ab");
        press(*keyboard, keycode::tab);
        EXPECT_TRUE(eventually([&] { return seen.load() == 1; })) << "the tap never saw the first Tab";
        EXPECT_TRUE(eventually([&] { return monitoredTabs.load() == 1; })) << "the swallowed Tab";
        press(*keyboard, keycode::tab);
        EXPECT_TRUE(eventually([&] { return seen.load() == 2; })) << "the tap never saw the second Tab";
        EXPECT_TRUE(eventually([&] { return host.host->text() == "ab\t"; })) << host.host->text();

        // Disabled, the tap holds no grab: Tab goes straight to the host.
        tap->setEnabled(false);
        EXPECT_TRUE(eventually([&] { return !grabbedByAnother(probe.get(), tabCode, 0); }))
            << "the disabled tap still holds Tab";
        press(*keyboard, keycode::tab);
        EXPECT_TRUE(eventually([&] { return host.host->text() == "ab\t\t"; })) << host.host->text();
        EXPECT_EQ(seen.load(), 2);
        // The replayed Tab is one key to the monitor, not two: a second would have come before the
        // Escape pressed after it.
        EXPECT_TRUE(eventually([&] { return monitoredTabs.load() == 3; })) << "the monitor saw " << monitoredTabs;
        const int escapesBefore = monitoredEscapes.load();
        press(*keyboard, keycode::escape);
        ASSERT_TRUE(eventually([&] { return monitoredEscapes.load() > escapesBefore; }))
            << "the monitor never saw the Escape after the last Tab";
        EXPECT_EQ(monitoredTabs.load(), 3);
    }
}

// A key another client grabbed on the root window, as a window manager holds its own bindings: the tap
// says so as soon as it is told its keys, before it is ever armed, and takes the key once it is free.
TEST(X11Services, TapTellsTheKeysAnotherClientHolds) {
    REQUIRE_SESSION();
    auto other = x11::openDisplay();
    ASSERT_TRUE(other);
    Display* display = other.get();
    const Window root = DefaultRootWindow(display);
    const KeyCode returnKey = XKeysymToKeycode(display, XK_Return);
    for (const unsigned int locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(display, returnKey, Mod1Mask | locks, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);

    std::atomic<int> notices{0};
    std::atomic<int> tabs{0};
    auto events = X11EventThread::open();
    ASSERT_TRUE(events);
    X11KeyTapProvider provider(*events);
    auto tap = provider.createTap("key tap", [&](KeyTapEventType type, const KeyEvent& event) {
        if (type == KeyTapEventType::keysRefused) ++notices;
        if (type == KeyTapEventType::keyDown && event.keyCode == keycode::tab) ++tabs;
        return KeyTapVerdict::swallow;
    });
    ASSERT_TRUE(tap);
    const KeyChord held{keycode::returnKey, keyflag::option};
    const KeyChord free{keycode::tab, 0};
    tap->setInterceptedKeys({free, held});
    ASSERT_TRUE(eventually([&] { return notices.load() == 1; }));
    EXPECT_EQ(tap->refusedKeys(), std::vector<KeyChord>{held});
    EXPECT_FALSE(tap->isEnabled());

    // Armed, it holds what it can; nothing new to tell. Its refusals are told in the same turn as it
    // takes its grabs, before any key it holds reaches it.
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard);
    tap->setEnabled(true);
    ASSERT_TRUE(pressUntil(*keyboard, keycode::tab, [&] { return tabs.load() > 0; })) << "the tap never held Tab";
    EXPECT_EQ(tap->refusedKeys(), std::vector<KeyChord>{held});
    EXPECT_EQ(notices.load(), 1);
    tap->setEnabled(false);
    ASSERT_TRUE(eventually([&] { return !grabbedByAnother(display, XKeysymToKeycode(display, XK_Tab), 0); }))
        << "the disabled tap still holds Tab";

    // The other client lets go: the next arming takes the key, and says so.
    XUngrabKey(display, returnKey, AnyModifier, root);
    XSync(display, False);
    tap->setEnabled(true);
    EXPECT_TRUE(eventually([&] { return notices.load() == 2; }));
    EXPECT_TRUE(tap->refusedKeys().empty());
}

// Two taps on one event thread are two clients to the server, as two programs would be: the second
// is refused the key the first holds, and gets it once the first tap is gone, whose grabs went with it.
TEST(X11Services, TapsOnOneEventThreadHoldTheirKeysApart) {
    REQUIRE_SESSION();
    auto events = X11EventThread::open();
    ASSERT_TRUE(events);
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard);
    auto probe = x11::openDisplay();
    ASSERT_TRUE(probe);
    X11KeyTapProvider provider(*events);
    const KeyChord key{keycode::returnKey, keyflag::option};
    std::atomic<int> escapes{0};
    auto first = provider.createTap("first", [&](KeyTapEventType type, const KeyEvent& event) {
        if (type == KeyTapEventType::keyDown && event.keyCode == keycode::escape) ++escapes;
        return KeyTapVerdict::swallow;
    });
    ASSERT_TRUE(first);
    first->setInterceptedKeys({key, KeyChord{keycode::escape, 0}});
    first->setEnabled(true);
    ASSERT_TRUE(pressUntil(*keyboard, keycode::escape, [&] { return escapes.load() > 0; }))
        << "the first tap never held its keys";
    EXPECT_TRUE(first->refusedKeys().empty());

    std::atomic<int> notices{0};
    auto second = provider.createTap("second", [&](KeyTapEventType type, const KeyEvent&) {
        if (type == KeyTapEventType::keysRefused) ++notices;
        return KeyTapVerdict::pass;
    });
    ASSERT_TRUE(second);
    second->setInterceptedKeys({key});
    ASSERT_TRUE(eventually([&] { return notices.load() == 1; })) << "the second tap was never told the key is held";
    EXPECT_EQ(second->refusedKeys(), std::vector<KeyChord>{key});

    first.reset();
    const KeyCode returnCode = XKeysymToKeycode(probe.get(), XK_Return);
    ASSERT_TRUE(eventually([&] { return !grabbedByAnother(probe.get(), returnCode, Mod1Mask); }))
        << "the first tap's grabs outlived it";
    second->setEnabled(true);
    EXPECT_TRUE(eventually([&] { return notices.load() == 2; })) << "the second tap never took the key";
    EXPECT_TRUE(second->refusedKeys().empty());
}

}  // namespace
}  // namespace murmurelle
