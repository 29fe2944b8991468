#include "MurmurelleLlama/Private/LlamaThreadChoice.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace murmurelle {

namespace {

// /proc/stat counts in ticks of 10 ms: over a shorter time one tick more or less on each processor
// would say more than the programs did.
constexpr double kShortestWindowSeconds = 0.05;
// A processor idle for 3/4 of the time counts as free: a desktop's small wake-ups take less than a
// thread's share, and the ticks' rounding is about that large.
constexpr double kIdleSlack = 0.25;

struct CpuLine {
    unsigned long long busy = 0;
    unsigned long long all = 0;
};

// "cpuN user nice system idle iowait irq softirq steal ...": the number N and its sums; nothing for the
// machine's total line and anything else.
std::optional<std::pair<int, CpuLine>> cpuLine(std::string_view line) {
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') return std::nullopt;
    int cpu = 0;
    const char* end = line.data() + line.size();
    auto [at, error] = std::from_chars(line.data() + 3, end, cpu);
    if (error != std::errc()) return std::nullopt;
    unsigned long long fields[8] = {};
    for (unsigned long long& field : fields) {
        while (at < end && *at == ' ') ++at;
        if (at == end) break;
        const auto parsed = std::from_chars(at, end, field);
        if (parsed.ec != std::errc()) return std::nullopt;
        at = parsed.ptr;
    }
    const auto [user, nice, system, idle, iowait, irq, softirq, steal] = fields;
    CpuLine sums;
    sums.busy = user + nice + system + irq + softirq + steal;
    sums.all = sums.busy + idle + iowait;
    return std::pair{cpu, sums};
}

}  // namespace

std::optional<std::int32_t> LlamaThreadChoice::threadsFor(const ProcessorTimes& before, const ProcessorTimes& after,
                                                          std::int32_t most) {
    if (after.processors == 0 || before.processors != after.processors) return std::nullopt;
    const double processors = double(after.processors);
    const double wall = (after.elapsedSeconds - before.elapsedSeconds) / processors;
    if (wall < kShortestWindowSeconds) return std::nullopt;
    const double othersBusy =
        std::max(0.0, (after.busySeconds - before.busySeconds) - (after.ownSeconds - before.ownSeconds)) / wall;
    const double idle = processors - othersBusy;
    const auto fits = static_cast<std::int32_t>(std::floor(idle + kIdleSlack));
    return std::clamp(fits, 1, std::max(1, most));
}

std::int32_t LlamaThreadChoice::choose(const std::optional<ProcessorTimes>& now) {
    if (!now) return chosen_;
    if (!last_) {
        last_ = now;
        return chosen_;
    }
    // Too short a time keeps the last reading, so that the next choice sees a longer one.
    if (const auto threads = threadsFor(*last_, *now, most_)) {
        chosen_ = *threads;
        last_ = now;
    } else if (last_->processors != now->processors) {
        last_ = now;
    }
    return chosen_;
}

std::optional<ProcessorTimes> LlamaThreadChoice::parse(std::string_view procStat, const std::vector<int>& cpus,
                                                       long ticksPerSecond, double ownSeconds) {
    if (cpus.empty() || ticksPerSecond <= 0) return std::nullopt;
    std::map<int, CpuLine> lines;
    while (!procStat.empty()) {
        const std::size_t newline = procStat.find('\n');
        const std::string_view line = procStat.substr(0, newline);
        procStat.remove_prefix(newline == std::string_view::npos ? procStat.size() : newline + 1);
        if (const auto parsed = cpuLine(line)) lines[parsed->first] = parsed->second;
    }
    ProcessorTimes times;
    unsigned long long busy = 0;
    unsigned long long all = 0;
    for (const int cpu : cpus) {
        const auto found = lines.find(cpu);
        if (found == lines.end()) return std::nullopt;
        busy += found->second.busy;
        all += found->second.all;
    }
    times.processors = unsigned(cpus.size());
    times.busySeconds = double(busy) / double(ticksPerSecond);
    times.elapsedSeconds = double(all) / double(ticksPerSecond);
    times.ownSeconds = ownSeconds;
    return times;
}

std::optional<ProcessorTimes> LlamaThreadChoice::read() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return std::nullopt;
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
    timespec own{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own) != 0) return std::nullopt;
    std::ifstream file("/proc/stat");
    if (!file) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return parse(text, cpus, ::sysconf(_SC_CLK_TCK), double(own.tv_sec) + double(own.tv_nsec) / 1e9);
}

}  // namespace murmurelle
