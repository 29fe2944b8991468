#include "MurmurelleBase/Processors.h"

#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace murmurelle {

namespace fs = std::filesystem;

static unsigned processorsOfQuota(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    return static_cast<unsigned>(std::max(1LL, (quota + period - 1) / period));
}

// cgroup v2 writes "max 100000" (no quota) or "<quota> <period>".
static unsigned v2Quota(const fs::path& folder) {
    std::ifstream in(folder / "cpu.max");
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max") return 0;
    try {
        return processorsOfQuota(std::stoll(quota), period);
    } catch (...) {
        return 0;
    }
}

// cgroup v1 writes -1 for no quota.
static unsigned v1Quota(const fs::path& folder) {
    std::ifstream quotaFile(folder / "cpu.cfs_quota_us");
    std::ifstream periodFile(folder / "cpu.cfs_period_us");
    long long quota = 0;
    long long period = 0;
    if (!(quotaFile >> quota) || !(periodFile >> period)) return 0;
    return processorsOfQuota(quota, period);
}

// The tightest quota from the process's own group up to the mount's root: a parent's quota bounds
// every group below it. A path that the mount does not show (a container sees its own group as the
// root) is read from the root alone.
static unsigned tightestQuota(const fs::path& mount, const std::string& groupPath, unsigned (*read)(const fs::path&)) {
    std::error_code error;
    if (!fs::is_directory(mount, error)) return 0;
    const fs::path relative = fs::path(groupPath).relative_path().lexically_normal();
    fs::path folder = relative.empty() || relative == "." ? mount : mount / relative;
    if (folder.filename().empty()) folder = folder.parent_path();  // a trailing separator
    if (!fs::is_directory(folder, error)) folder = mount;
    unsigned tightest = 0;
    for (;;) {
        if (const unsigned quota = read(folder); quota > 0)
            tightest = tightest == 0 ? quota : std::min(tightest, quota);
        if (folder == mount || !folder.has_parent_path() || folder.parent_path() == folder) break;
        folder = folder.parent_path();
    }
    return tightest;
}

static bool listsController(const std::string& controllers, std::string_view wanted) {
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');)
        if (name == wanted) return true;
    return false;
}

unsigned cgroupQuotaProcessors(const fs::path& cgroupRoot, std::string_view procSelfCgroup) {
    unsigned tightest = 0;
    const auto take = [&tightest](unsigned quota) {
        if (quota > 0) tightest = tightest == 0 ? quota : std::min(tightest, quota);
    };
    std::istringstream lines{std::string(procSelfCgroup)};
    for (std::string line; std::getline(lines, line);) {
        // "<id>:<controllers>:<path>"; v2 has id 0 and no controllers.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            // The unified hierarchy is the root itself, or "unified" beside v1 controllers.
            take(tightestQuota(cgroupRoot, path, v2Quota));
            take(tightestQuota(cgroupRoot / "unified", path, v2Quota));
        } else if (listsController(controllers, "cpu")) {
            // Mounted under the joined name ("cpu,cpuacct"), with "cpu" often a link to it.
            take(tightestQuota(cgroupRoot / controllers, path, v1Quota));
            take(tightestQuota(cgroupRoot / "cpu", path, v1Quota));
        }
    }
    return tightest;
}

static std::string selfCgroup() {
    std::ifstream in("/proc/self/cgroup");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
    if (const unsigned quota = cgroupQuotaProcessors("/sys/fs/cgroup", selfCgroup()); quota > 0)
        count = std::min(count, quota);
    return std::max(1u, count);
}

}  // namespace murmurelle
