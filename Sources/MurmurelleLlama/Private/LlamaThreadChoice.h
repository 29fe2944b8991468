#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace murmurelle {

// Processor time on the processors this process may run on, read at one moment.
struct ProcessorTimes {
    unsigned processors = 0;    // how many the sums cover
    double busySeconds = 0;     // every program's time on them, this one's included
    double elapsedSeconds = 0;  // busy and idle, summed over them
    double ownSeconds = 0;      // this process's time
};

// How many compute threads the next generation runs on. llama.cpp's threads wait for each other
// spinning at every step of the graph, so a thread that shares its processor with another program
// stalls them all: beside busy programs more threads are slower, and past the processors left idle a
// token takes seconds. Each generation therefore takes the processors that other programs left idle
// since the last choice, up to `most` (every processor the process may use): on a quiet machine it
// rises to all of them, beside busy programs it falls to what they leave. A processor that others
// use for more than a quarter of the time is theirs, so a desktop that is doing anything keeps one.
// Until a first measure the count is `initial`, the one the model was loaded with.
class LlamaThreadChoice {
public:
    LlamaThreadChoice(std::int32_t most, std::int32_t initial) : most_(most), chosen_(initial) {}
    explicit LlamaThreadChoice(std::int32_t most) : LlamaThreadChoice(most, most) {}

    // The count for a generation starting now, from what the processors did since the last call.
    std::int32_t choose() { return choose(read()); }
    std::int32_t choose(const std::optional<ProcessorTimes>& now);

    // The threads that fit the processors idle between two readings, 1 to `most`; nothing when the
    // readings are too close together or do not cover the same processors.
    static std::optional<std::int32_t> threadsFor(const ProcessorTimes& before, const ProcessorTimes& after,
                                                  std::int32_t most);
    // The sums over `cpus` of the text of /proc/stat, in ticks of `ticksPerSecond`; nothing when a
    // processor has no line.
    static std::optional<ProcessorTimes> parse(std::string_view procStat, const std::vector<int>& cpus,
                                               long ticksPerSecond, double ownSeconds);
    // This process's processors, from /proc/stat and its affinity mask.
    static std::optional<ProcessorTimes> read();

private:
    std::int32_t most_;
    std::int32_t chosen_;
    std::optional<ProcessorTimes> last_;
};

}  // namespace murmurelle
