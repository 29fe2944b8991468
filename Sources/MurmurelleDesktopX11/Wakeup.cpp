#include "MurmurelleDesktopX11/Wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace murmurelle::x11 {

Wakeup::Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wakeup::~Wakeup() {
    if (fd_ >= 0) close(fd_);
}

void Wakeup::poke() {
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

void Wakeup::wait(const std::vector<Display*>& displays, int timeoutMs) {
    std::vector<pollfd> fds;
    for (Display* display : displays) {
        XFlush(display);
        // A call since the last drain (a sync) may have read events that poll would not see.
        if (XEventsQueued(display, QueuedAlready) > 0) timeoutMs = 0;
        fds.push_back({ConnectionNumber(display), POLLIN, 0});
    }
    if (fd_ >= 0) fds.push_back({fd_, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeoutMs) > 0 && fd_ >= 0 && (fds.back().revents & POLLIN)) {
        std::uint64_t count = 0;
        (void)!read(fd_, &count, sizeof count);
    }
}

}  // namespace murmurelle::x11
