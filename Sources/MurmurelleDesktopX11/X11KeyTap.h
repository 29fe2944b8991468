#pragma once

#include "MurmurellePlatform/KeyTap.h"

namespace murmurelle {

class X11EventThread;

// Key taps as passive grabs on the root window: X shows a client only the keys it grabbed, so a tap
// sees just its intercepted keys, and holds them only while enabled (an idle tap costs the user
// nothing). Each tap grabs on an X connection of its own, which the X event thread watches: the
// callback runs there. The grabs freeze the keyboard at a press until the callback answered: a
// passed key is then replayed by the server itself, to the window that has the focus, so hosts
// cannot tell it from a key never grabbed. A key swallowed with a hold keeps the keyboard frozen until
// releaseHold(): the server queues the keys typed meanwhile and hands them on at the release. An empty list of keys
// grabs nothing: X cannot hold the whole keyboard without taking it from the focused window.
class X11KeyTapProvider final : public KeyTapProvider {
public:
    // `events` must outlive the provider; a tap may outlive the thread, and sees no key then.
    explicit X11KeyTapProvider(X11EventThread& events) : events_(events) {}

    // Whether an X server with XTest answers.
    static bool isAvailable();
    // The taps share the event thread, so they bear no thread name of their own.
    std::unique_ptr<KeyTap> createTap(std::string threadName, KeyTapCallback callback) override;

private:
    X11EventThread& events_;
};

}  // namespace murmurelle
