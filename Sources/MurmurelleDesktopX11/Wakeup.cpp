#include "MurmurelleDesktopX11/Wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace murmurelle::x11 {

Wakeup::Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wakeup::~Wakeup() {
    if (fd_ >= 0) close(fd_);
}

void Wakeup::poke() {
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

void Wakeup::wait(Display* display, int timeoutMs) {
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {fd_, POLLIN, 0}};
    if (poll(fds, fd_ >= 0 ? 2 : 1, timeoutMs) > 0 && (fds[1].revents & POLLIN)) {
        std::uint64_t count = 0;
        (void)!read(fd_, &count, sizeof count);
    }
}

}  // namespace murmurelle::x11
