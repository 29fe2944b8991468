#include "MurmurelleDesktopX11/X11KeyTap.h"

#include "MurmurelleDesktopX11/KeyMapping.h"
#include "MurmurelleDesktopX11/X11Display.h"
#include "MurmurelleDesktopX11/Wakeup.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace murmurelle {
namespace {

// A grab matches the modifier state exactly: Caps Lock and Num Lock (Mod2) each need their variant.
constexpr unsigned int lockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

struct Grab {
    KeyChord chord;  // the key it was asked for
    KeyCode keycode = 0;
    unsigned int modifiers = AnyModifier;
    bool operator==(const Grab&) const = default;
};

class X11KeyTap final : public KeyTap {
public:
    X11KeyTap(x11::DisplayPtr display, std::string threadName, KeyTapCallback callback)
        : display_(std::move(display)), callback_(std::move(callback)) {
        thread_ = std::thread([this, name = std::move(threadName)] {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            run();
        });
    }

    ~X11KeyTap() override {
        stopping_ = true;
        poke();
        thread_.join();
    }

    void setEnabled(bool enabled) override {
        // The pass says it at every turn: only a change is worth waking the tap's thread for.
        if (enabled_.exchange(enabled) != enabled) poke();
    }
    bool isEnabled() const override { return enabled_; }
    void setInterceptedKeys(std::vector<KeyChord> keys) override {
        {
            std::lock_guard lock(mutex_);
            keys_ = std::move(keys);
            keysChanged_ = true;
        }
        poke();
    }
    std::vector<KeyChord> refusedKeys() const override {
        std::lock_guard lock(mutex_);
        return refused_;
    }

private:
    void poke() { wake_.poke(); }

    std::vector<Grab> grabsOf(const std::vector<KeyChord>& keys) {
        std::vector<Grab> grabs;
        Display* display = display_.get();
        for (const auto& chord : keys) {
            const auto keysym = x11::keysymOfKeyCode(chord.keyCode);
            if (!keysym) continue;
            const KeyCode code = XKeysymToKeycode(display, *keysym);
            if (!code) continue;
            grabs.push_back({chord, code, chord.flags ? x11::stateOfFlags(*chord.flags) : AnyModifier});
        }
        return grabs;
    }

    // Takes the grabs, and answers the keys that another client holds: X refuses a grab of a key
    // combination already grabbed on the root window (a window manager's binding) with BadAccess.
    std::vector<KeyChord> grab(const std::vector<Grab>& grabs) {
        Display* display = display_.get();
        const Window root = DefaultRootWindow(display);
        x11::ErrorTrap trap(display);
        std::vector<KeyChord> refused;
        for (const auto& grab : grabs) {
            setGrab(display, root, grab, true);
            if (trap.failed()) refused.push_back(grab.chord);
        }
        return refused;
    }

    void release(const std::vector<Grab>& grabs) {
        Display* display = display_.get();
        const Window root = DefaultRootWindow(display);
        x11::ErrorTrap trap(display);
        for (const auto& grab : grabs) setGrab(display, root, grab, false);
    }

    // Enabled, the tap holds its keys; disabled, it holds none, and tries new keys once, releasing
    // them at once, so that a key another client holds is known before the first time it is needed.
    void updateGrabs() {
        std::vector<KeyChord> keys;
        bool keysChanged = false;
        {
            std::lock_guard lock(mutex_);
            keys = keys_;
            keysChanged = std::exchange(keysChanged_, false);
        }
        const auto wanted = grabsOf(keys);
        if (enabled_) {
            if (wanted == held_) return;
            release(held_);
            held_ = wanted;
            noteRefused(grab(held_));
            return;
        }
        if (!held_.empty()) {
            release(held_);
            held_.clear();
        }
        if (!keysChanged) return;
        const auto refused = grab(wanted);
        release(wanted);
        noteRefused(refused);
    }

    void noteRefused(std::vector<KeyChord> refused) {
        {
            std::lock_guard lock(mutex_);
            if (refused == refused_) return;
            refused_ = std::move(refused);
        }
        callback_(KeyTapEventType::keysRefused, KeyEvent{});
    }

    static void setGrab(Display* display, Window root, const Grab& grab, bool on) {
        if (grab.modifiers == AnyModifier) {
            if (on) XGrabKey(display, grab.keycode, AnyModifier, root, False, GrabModeAsync, GrabModeSync);
            else XUngrabKey(display, grab.keycode, AnyModifier, root);
            return;
        }
        for (const unsigned int variant : lockVariants) {
            if (on) XGrabKey(display, grab.keycode, grab.modifiers | variant, root, False, GrabModeAsync, GrabModeSync);
            else XUngrabKey(display, grab.keycode, grab.modifiers | variant, root);
        }
    }

    void handle(XEvent& event) {
        if (event.type != KeyPress) return;
        XKeyEvent& key = event.xkey;
        const KeyEvent translated = x11::keyEventOf(display_.get(), key.keycode, key.state, true);
        bool wanted = false;
        {
            std::lock_guard lock(mutex_);
            for (const auto& chord : keys_) {
                if (chord.keyCode != translated.keyCode) continue;
                if (!chord.flags || (*chord.flags & keyflag::modifierMask) == (translated.flags & keyflag::modifierMask))
                    wanted = true;
            }
        }
        const KeyTapVerdict verdict =
            (enabled_ && wanted) ? callback_(KeyTapEventType::keyDown, translated) : KeyTapVerdict::pass;
        // The keyboard stays frozen from the press until we answer: a passed key is then replayed by
        // the server to the focused window as if no grab had been, a swallowed one goes nowhere.
        XAllowEvents(display_.get(), verdict == KeyTapVerdict::pass ? ReplayKeyboard : AsyncKeyboard, key.time);
        XFlush(display_.get());
    }

    void run() {
        Display* display = display_.get();
        XSelectInput(display, DefaultRootWindow(display), 0);
        while (!stopping_) {
            updateGrabs();
            XFlush(display);
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
            wake_.wait(display, 200);
        }
        release(held_);
        held_.clear();
        XSync(display, False);
    }

    x11::DisplayPtr display_;
    KeyTapCallback callback_;
    x11::Wakeup wake_;
    std::atomic<bool> enabled_{false};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<KeyChord> keys_;
    bool keysChanged_ = false;
    std::vector<KeyChord> refused_;
    std::vector<Grab> held_;  // the tap's thread only
    std::thread thread_;
};

}  // namespace

bool X11KeyTapProvider::isAvailable() {
    auto display = x11::openDisplay();
    int event = 0, error = 0, major = 0, minor = 0;
    return display && XTestQueryExtension(display.get(), &event, &error, &major, &minor);
}

std::unique_ptr<KeyTap> X11KeyTapProvider::createTap(std::string threadName, KeyTapCallback callback) {
    if (!callback) return nullptr;
    auto display = x11::openDisplay();
    if (!display) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor)) return nullptr;
    return std::make_unique<X11KeyTap>(std::move(display), std::move(threadName), std::move(callback));
}

}  // namespace murmurelle
