#pragma once

namespace murmurelle {

// Processors this process may really use: the CPUs of its affinity mask, further bounded by a cgroup
// CPU quota when one is set. Compute threads sized from the machine's total would spin against each
// other on a restricted machine. At least 1.
unsigned availableProcessors();

}  // namespace murmurelle
