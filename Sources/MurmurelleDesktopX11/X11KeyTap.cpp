#include "MurmurelleDesktopX11/X11KeyTap.h"

#include "MurmurelleDesktopX11/KeyMapping.h"
#include "MurmurelleDesktopX11/X11Display.h"
#include "MurmurelleDesktopX11/X11EventThread.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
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

// What a tap shares with its source on the event thread, which may outlive it by a task.
struct TapState {
    explicit TapState(KeyTapCallback callback) : callback(std::move(callback)) {}

    // The callback, unless the tap is gone: once its destructor has closed the gate, none runs.
    KeyTapVerdict call(KeyTapEventType type, const KeyEvent& event) {
        std::lock_guard lock(callbackMutex);
        return closed ? KeyTapVerdict::pass : callback(type, event);
    }

    void close() {
        std::lock_guard lock(callbackMutex);
        closed = true;
    }

    static std::vector<Grab> grabsOf(Display* display, const std::vector<KeyChord>& keys) {
        std::vector<Grab> grabs;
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
    static std::vector<KeyChord> grab(Display* display, const std::vector<Grab>& grabs) {
        const Window root = DefaultRootWindow(display);
        x11::ErrorTrap trap(display);
        std::vector<KeyChord> refused;
        for (const auto& grab : grabs) {
            setGrab(display, root, grab, true);
            if (trap.failed()) refused.push_back(grab.chord);
        }
        return refused;
    }

    static void release(Display* display, const std::vector<Grab>& grabs) {
        const Window root = DefaultRootWindow(display);
        x11::ErrorTrap trap(display);
        for (const auto& grab : grabs) setGrab(display, root, grab, false);
    }

    // Enabled, the tap holds its keys; disabled, it holds none, and tries new keys once, releasing
    // them at once, so that a key another client holds is known before the first time it is needed.
    void updateGrabs(Display* display) {
        endHoldIfDue(display);
        std::vector<KeyChord> wantedKeys;
        bool keysChanged = false;
        {
            std::lock_guard lock(mutex);
            wantedKeys = keys;
            keysChanged = std::exchange(this->keysChanged, false);
        }
        const auto wanted = grabsOf(display, wantedKeys);
        if (enabled) {
            if (wanted == held) return;
            release(display, held);
            held = wanted;
            noteRefused(grab(display, held));
            return;
        }
        if (!held.empty()) {
            release(display, held);
            held.clear();
        }
        if (!keysChanged) return;
        const auto refusedNow = grab(display, wanted);
        release(display, wanted);
        noteRefused(refusedNow);
    }

    void noteRefused(std::vector<KeyChord> refusedNow) {
        {
            std::lock_guard lock(mutex);
            if (refusedNow == refused) return;
            refused = std::move(refusedNow);
        }
        call(KeyTapEventType::keysRefused, KeyEvent{});
    }

    static void setGrab(Display* display, Window root, const Grab& grab, bool on) {
        if (grab.modifiers == AnyModifier) {
            if (on)
                XGrabKey(display, grab.keycode, AnyModifier, root, False, GrabModeAsync, GrabModeSync);
            else
                XUngrabKey(display, grab.keycode, AnyModifier, root);
            return;
        }
        for (const unsigned int variant : lockVariants) {
            if (on)
                XGrabKey(display, grab.keycode, grab.modifiers | variant, root, False, GrabModeAsync, GrabModeSync);
            else
                XUngrabKey(display, grab.keycode, grab.modifiers | variant, root);
        }
    }

    void handle(Display* display, XEvent& event) {
        if (event.type != KeyPress) return;
        XKeyEvent& key = event.xkey;
        const KeyEvent translated = x11::keyEventOf(display, key.keycode, key.state, true);
        bool wanted = false;
        {
            std::lock_guard lock(mutex);
            for (const auto& chord : keys) {
                if (chord.keyCode != translated.keyCode) continue;
                if (!chord.flags ||
                    (*chord.flags & keyflag::modifierMask) == (translated.flags & keyflag::modifierMask))
                    wanted = true;
            }
        }
        // A release asked for by an earlier key's write must not end the hold this key may start.
        releaseAsked = false;
        const KeyTapVerdict verdict =
            (enabled && wanted) ? call(KeyTapEventType::keyDown, translated) : KeyTapVerdict::pass;
        // The keyboard stays frozen from the press until we answer: a passed key is then replayed by
        // the server to the focused window as if no grab had been, a swallowed one goes nowhere. A
        // hold turns the grab into one of ours in synchronous mode, which keeps the keyboard frozen past
        // the key's release: the server queues what is typed meanwhile and hands it on, in order, at
        // the ungrab.
        if (verdict == KeyTapVerdict::swallowAndHold && !holding &&
            XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeSync, key.time) ==
                GrabSuccess) {
            holding = true;
            holdSince = std::chrono::steady_clock::now();
        } else {
            XAllowEvents(display, verdict == KeyTapVerdict::pass ? ReplayKeyboard : AsyncKeyboard, key.time);
        }
        XFlush(display);
    }

    // Ends the hold once its write asked for it, once it lasted its limit, or once the tap is gone. A
    // tap disarmed meanwhile (the accept took the ghost's last word) still holds until the write landed.
    void endHoldIfDue(Display* display) {
        if (!holding) return;
        const bool due =
            releaseAsked || closedNow() || std::chrono::steady_clock::now() - holdSince >= KeyTap::holdLimit;
        if (!due) return;
        XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
        holding = false;
    }

    bool closedNow() {
        std::lock_guard lock(callbackMutex);
        return closed;
    }

    KeyTapCallback callback;
    std::mutex callbackMutex;
    bool closed = false;  // under callbackMutex
    std::atomic<bool> enabled{false};
    mutable std::mutex mutex;
    std::vector<KeyChord> keys;     // under `mutex`
    bool keysChanged = false;       // under `mutex`
    std::vector<KeyChord> refused;  // under `mutex`
    std::vector<Grab> held;         // the event thread's
    std::atomic<bool> releaseAsked{false};
    bool holding = false;                             // the event thread's
    std::chrono::steady_clock::time_point holdSince;  // the event thread's
};

class X11KeyTap final : public KeyTap {
public:
    X11KeyTap(std::shared_ptr<TapState> state, Subscription watch, std::function<void()> wake)
        : state_(std::move(state)), watch_(std::move(watch)), wake_(std::move(wake)) {}

    // The grabs go with the tap's connection, which the event thread closes once the source is gone.
    ~X11KeyTap() override { state_->close(); }

    void setEnabled(bool enabled) override {
        // The pass says it at every turn: only a change is worth waking the event thread for.
        if (state_->enabled.exchange(enabled) != enabled) wake_();
    }
    bool isEnabled() const override { return state_->enabled; }
    void setInterceptedKeys(std::vector<KeyChord> keys) override {
        {
            std::lock_guard lock(state_->mutex);
            state_->keys = std::move(keys);
            state_->keysChanged = true;
        }
        wake_();
    }
    std::vector<KeyChord> refusedKeys() const override {
        std::lock_guard lock(state_->mutex);
        return state_->refused;
    }
    void releaseHold() override {
        state_->releaseAsked = true;
        wake_();
    }

private:
    std::shared_ptr<TapState> state_;
    Subscription watch_;
    std::function<void()> wake_;
};

}  // namespace

bool X11KeyTapProvider::isAvailable() {
    auto display = x11::openDisplay();
    int event = 0, error = 0, major = 0, minor = 0;
    return display && XTestQueryExtension(display.get(), &event, &error, &major, &minor);
}

std::unique_ptr<KeyTap> X11KeyTapProvider::createTap(std::string, KeyTapCallback callback) {
    if (!callback) return nullptr;
    auto state = std::make_shared<TapState>(std::move(callback));
    auto watch = events_.addWithOwnConnection({
        .start = nullptr,
        .event = [state](Display* display, XEvent& event) { state->handle(display, event); },
        .afterEvents = [state](Display* display) { state->updateGrabs(display); },
    });
    if (!watch) return nullptr;
    return std::make_unique<X11KeyTap>(std::move(state), std::move(*watch), events_.waker());
}

}  // namespace murmurelle
