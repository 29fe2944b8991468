#pragma once

// What each watching thread of this folder waits on: its X connection, or a poke from another thread
// (a change to apply, or the stop). Not for use outside this folder.

#include <X11/Xlib.h>

namespace murmurelle::x11 {

class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // Any thread: ends the current or next wait.
    void poke();
    // Until `display` has input, a poke comes, or `timeoutMs` passes.
    void wait(Display* display, int timeoutMs);

private:
    int fd_ = -1;
};

}  // namespace murmurelle::x11
