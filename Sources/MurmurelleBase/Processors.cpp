#include "MurmurelleBase/Processors.h"

#include <algorithm>
#include <fstream>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace murmurelle {

// cgroup v2 writes "max 100000" (no quota) or "<quota> <period>".
static unsigned quotaProcessors() {
    std::ifstream in("/sys/fs/cgroup/cpu.max");
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max" || period <= 0) return 0;
    try {
        const long long q = std::stoll(quota);
        if (q <= 0) return 0;
        return static_cast<unsigned>(std::max(1LL, (q + period - 1) / period));
    } catch (...) {
        return 0;
    }
}

unsigned availableProcessors() {
    unsigned count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
    if (count == 0) {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<unsigned>(online) : 1;
    }
    if (const unsigned quota = quotaProcessors(); quota > 0) count = std::min(count, quota);
    return std::max(1u, count);
}

}  // namespace murmurelle
