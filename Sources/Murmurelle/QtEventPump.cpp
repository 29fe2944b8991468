#include "Murmurelle/QtEventPump.h"

#include <QEventLoop>
#include <QTimer>

namespace murmurelle {

bool runQtEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // Short slices, so that `done` is looked at soon after the event that makes it true.
        QEventLoop slice;
        QTimer::singleShot(10, &slice, &QEventLoop::quit);
        slice.exec();
    }
    return true;
}

}  // namespace murmurelle
