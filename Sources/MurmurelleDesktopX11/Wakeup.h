#pragma once

// What the X event thread waits on: its X connections, or a poke from another thread (a change to
// apply, or the stop). Not for use outside this folder.

#include <X11/Xlib.h>

#include <vector>

namespace murmurelle::x11 {

class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // Any thread: ends the current or next wait.
    void poke();
    // Until one of `displays` has input, a poke comes, or `timeoutMs` passes; not at all while one of
    // them holds events already read. What they have buffered is sent first.
    void wait(const std::vector<Display*>& displays, int timeoutMs);

private:
    int fd_ = -1;
};

}  // namespace murmurelle::x11
