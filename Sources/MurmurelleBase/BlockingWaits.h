#pragma once

namespace murmurelle {

// The main thread never waits for another thread: a reply is posted back to it instead. A thread that
// must not wait says so for as long as a ScopedDisallowWaits made on it lives (the program's main
// executor for its whole life, a test's manual executor while it runs a task), and every blocking wait
// (a queue drained, an answer awaited, a load awaited) checks it first.
class ScopedDisallowWaits {
public:
    ScopedDisallowWaits();
    ~ScopedDisallowWaits();
    ScopedDisallowWaits(const ScopedDisallowWaits&) = delete;
    ScopedDisallowWaits& operator=(const ScopedDisallowWaits&) = delete;

    // False on a thread that must not wait; a part that can answer "not yet" instead of waiting asks it.
    static bool waitsAllowed();
    // Reports the wait on stderr, then aborts.
    [[noreturn]] static void failed(const char* what, const char* file, int line);

private:
    bool wasAllowed_;
};

}  // namespace murmurelle

#include "MurmurelleBase/ThreadChecker.h"  // MURMURELLE_DCHECKS_ON

// Before a blocking wait: aborts, in debug and sanitized builds, on a thread that must not wait.
#if MURMURELLE_DCHECKS_ON
#define MURMURELLE_CHECK_MAY_WAIT(what)                \
    (::murmurelle::ScopedDisallowWaits::waitsAllowed() \
         ? void(0)                                     \
         : ::murmurelle::ScopedDisallowWaits::failed((what), __FILE__, __LINE__))
#else
#define MURMURELLE_CHECK_MAY_WAIT(what) void(0)
#endif
