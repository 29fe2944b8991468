/*
 * Keeps a per-thread flag that says whether blocking is allowed; a guard clears it and later puts
 * back the value it found, so an inner guard's end does not lift an outer one's ban.
 */
#include "MurmurelleBase/BlockingWaits.h"

#include <cstdio>
#include <cstdlib>

namespace murmurelle {

namespace {
thread_local bool waitsAllowedOnThisThread = true;
}

ScopedDisallowWaits::ScopedDisallowWaits() : wasAllowed_(waitsAllowedOnThisThread) {
    waitsAllowedOnThisThread = false;
}

ScopedDisallowWaits::~ScopedDisallowWaits() {
    waitsAllowedOnThisThread = wasAllowed_;
}

bool ScopedDisallowWaits::waitsAllowed() {
    return waitsAllowedOnThisThread;
}

void ScopedDisallowWaits::failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: %s on a thread that must not wait (the main thread)\n", file, line, what);
    std::abort();
}

}  // namespace murmurelle
