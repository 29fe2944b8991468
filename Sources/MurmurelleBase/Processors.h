#pragma once

#include <filesystem>
#include <string_view>

namespace murmurelle {

// Processors this process may really use: the CPUs of its affinity mask, further bounded by a cgroup
// CPU quota when one is set. Compute threads sized from the machine's total would spin against each
// other on a restricted machine. At least 1.
unsigned availableProcessors();

// The processors a CPU quota grants (rounded up), the tightest over the process's cgroup and its
// parents, v2 (`cpu.max`) or v1 (`cpu.cfs_quota_us` over `cpu.cfs_period_us`); 0 when no quota is set.
// `procSelfCgroup` is the text of /proc/self/cgroup; `cgroupRoot` is where the hierarchies are mounted.
unsigned cgroupQuotaProcessors(const std::filesystem::path& cgroupRoot, std::string_view procSelfCgroup);

}  // namespace murmurelle
