/*
 * Ends the process at a failed MURMURELLE_CHECK_THREAD, naming the place of the check.
 */
#include "MurmurelleBase/ThreadChecker.h"

#include <cstdio>
#include <cstdlib>

namespace murmurelle {

void ThreadChecker::failed(const char* file, int line) {
    std::fprintf(stderr, "%s:%d: used off the thread it belongs to\n", file, line);
    std::abort();
}

}  // namespace murmurelle
