#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace murmurelle::bench {

// The median and the 99th percentile of timings taken one by one (per keystroke, per token), which
// the benchmark library's own statistics, made per iteration, do not give.
struct Figures {
    double medianMicros = 0;
    double p99Micros = 0;
};

inline Figures percentiles(std::vector<double> micros) {
    if (micros.empty()) return {};
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
    };
    return {at(0.5), at(0.99)};
}

}  // namespace murmurelle::bench
