#pragma once

#include "MurmurellePlatform/KeyEvent.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// What the tap's callback is told: a key-down, one of the two notices that the system switched the
// tap off (its callback was too slow, or the user's input did it), or the notice that the keys it
// cannot take changed (see refusedKeys).
enum class KeyTapEventType { keyDown, disabledByTimeout, disabledByUserInput, keysRefused };

// `swallowAndHold` swallows the key and holds the keyboard's later keys back from every application,
// in the order they came, until `releaseHold()`: a write the key starts then lands before them.
enum class KeyTapVerdict { pass, swallow, swallowAndHold };

// A key the tap must be able to swallow: that key code with exactly these flags (compared under
// keyflag::modifierMask), or with any flags.
struct KeyChord {
    std::int64_t keyCode = 0;
    std::optional<std::uint64_t> flags;  // nothing: any modifiers

    bool operator==(const KeyChord&) const = default;
};

// The callback: for a keyDown, the key as the focused application would receive it; for a notice, an
// empty event, and the verdict is ignored. It must return quickly: a slow callback gets the tap
// switched off (disabledByTimeout).
using KeyTapCallback = std::function<KeyTapVerdict(KeyTapEventType type, const KeyEvent& event)>;

// A keyboard filter at the head of the session: while enabled it sees every key-down (real keys and
// synthetic ones) before the focused application does, and may swallow it. Key-ups are never shown
// and always pass. After a disabled notice the tap stays off until setEnabled(true).
//
// Threads: a desktop backend runs the callback off the main thread, on a thread of the tap's own or
// on the one that watches its window system for every service (X11 does), so the callback runs
// concurrently with the main thread and must not wait on it; once the tap is destroyed it runs no
// more. A backend may instead run the callback on the thread that produced the event (the simulated
// desktop does: on the thread that presses or posts the key), so callers may assume neither the main
// thread nor any particular one.
class KeyTap {
public:
    virtual ~KeyTap() = default;

    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // The keys the callback may want to swallow. A backend that cannot watch the whole keyboard (a
    // window system that only grabs chosen keys) shows the callback these keys only; one that sees
    // everything may show more. Empty: every key, as far as the backend can.
    virtual void setInterceptedKeys(std::vector<KeyChord> keys) = 0;
    // The intercepted keys that another program holds (a window manager's own binding, say): the tap
    // never sees them, whatever it is told. Known once the tap tried them, which it does when it is
    // told its keys and at each enabling; a change is told to the callback as keysRefused. Any thread.
    virtual std::vector<KeyChord> refusedKeys() const = 0;
    // Hands the keys held since a `swallowAndHold` on to the focused application, in order; nothing
    // when none are held. A hold the tap is never told to end lasts `holdLimit` at most, so that a
    // caller that went cannot keep the keyboard. Any thread.
    virtual void releaseHold() = 0;
    static constexpr std::chrono::milliseconds holdLimit{1500};
};

class KeyTapProvider {
public:
    virtual ~KeyTapProvider() = default;
    // A tap, created disabled, whose thread bears `threadName` when it has one of its own; nothing
    // when the system refuses one (no permission to watch the keyboard).
    virtual std::unique_ptr<KeyTap> createTap(std::string threadName, KeyTapCallback callback) = 0;
};

}  // namespace murmurelle
