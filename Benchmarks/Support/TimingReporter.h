#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle::bench {

// Prints the usual table and keeps each benchmark's real time per iteration, so that main can print
// the ratios measured side by side in the same run.
class TimingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) ++failures_;
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::optional<double> seconds(const std::string& name) const {
        const auto it = seconds_.find(name);
        if (it == seconds_.end()) return std::nullopt;
        return it->second;
    }
    double milliseconds(const std::string& name) const { return seconds(name).value_or(0.0) * 1e3; }
    // a / b, or nothing when either is missing or b took no time.
    std::optional<double> ratio(const std::string& a, const std::string& b) const {
        const auto x = seconds(a);
        const auto y = seconds(b);
        if (!x || !y || *y <= 0) return std::nullopt;
        return *x / *y;
    }

    // Benchmarks that ended in an error (SkipWithError) instead of their figures.
    int failures() const { return failures_; }

private:
    std::map<std::string, double> seconds_;
    int failures_ = 0;
};

// The main of a benchmark program: runs what the command line selects through a TimingReporter, then
// hands the reporter to `printRatios` for the figures measured side by side. The status is 1 when a
// benchmark ended in an error, so that one that no longer runs fails the smoke run and `make bench`.
template <class PrintRatios>
int runBenchmarks(int argc, char** argv, PrintRatios&& printRatios) {
    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(static_cast<const TimingReporter&>(reporter));
    benchmark::Shutdown();
    return reporter.failures() > 0 ? 1 : 0;
}

}  // namespace murmurelle::bench
