#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace murmurelle::bench {

// The value below which a share `q` (0 to 1) of the timings lies, nearest rank; 0 for no timings.
inline double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

// The median and the 99th percentile of timings taken one by one (per keystroke, per token), which
// the benchmark library's own statistics, made per iteration, do not give.
struct Figures {
    double medianMicros = 0;
    double p99Micros = 0;
};

inline Figures percentiles(const std::vector<double>& micros) {
    return {percentile(micros, 0.5), percentile(micros, 0.99)};
}

}  // namespace murmurelle::bench
