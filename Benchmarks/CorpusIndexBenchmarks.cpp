// What indexing the personal corpus costs at the history's cap: 2,000 entries of about 4,000 tokens, one
// phrase repeated in each (quoted mails and signatures leave such a history), against random tokens of
// the same size; and the induced sort against the comparison sort it replaced, on a corpus small enough
// for the comparison sort to end.
#include "MurmurelleLlama/LlamaCorpusSuffixArray.h"

#include "Support/TimingReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

namespace murmurelle {
namespace {

constexpr int kEntries = 2000;
constexpr int kEntryTokens = 4000;

std::vector<std::vector<LlamaToken>> repetitiveCorpus(int entries, int tokens) {
    const std::vector<LlamaToken> phrase = {412, 9, 3051, 77, 1200, 9, 58, 2210, 640, 13};
    std::vector<std::vector<LlamaToken>> corpus;
    for (int e = 0; e < entries; ++e) {
        std::vector<LlamaToken> entry = {LlamaToken(100 + e % 50)};  // entries differ by their first token
        while (int(entry.size()) < tokens) entry.insert(entry.end(), phrase.begin(), phrase.end());
        corpus.push_back(std::move(entry));
    }
    return corpus;
}

std::vector<std::vector<LlamaToken>> randomCorpus(int entries, int tokens) {
    std::mt19937 random(4103);
    std::uniform_int_distribution<LlamaToken> id(0, 262'143);
    std::vector<std::vector<LlamaToken>> corpus(static_cast<std::size_t>(entries));
    for (auto& entry : corpus) {
        entry.resize(static_cast<std::size_t>(tokens));
        for (auto& token : entry) token = id(random);
    }
    return corpus;
}

// The order as the index was built before: every suffix compared with std::sort, each comparison
// walking the common prefix.
std::vector<std::size_t> comparisonSort(const std::vector<LlamaToken>& tokens) {
    std::vector<std::size_t> sa(tokens.size());
    std::iota(sa.begin(), sa.end(), std::size_t(0));
    const std::size_t n = tokens.size();
    std::sort(sa.begin(), sa.end(), [&tokens, n](std::size_t i, std::size_t j) {
        for (; i < n && j < n; ++i, ++j)
            if (tokens[i] != tokens[j]) return tokens[i] < tokens[j];
        return i == n && j < n;
    });
    return sa;
}

void SuffixArrayRepetitiveAtTheCap(benchmark::State& state) {
    const auto corpus = repetitiveCorpus(kEntries, kEntryTokens);
    LlamaCorpusSuffixArray index;
    for (auto _ : state) benchmark::DoNotOptimize(index.build(corpus));
}
BENCHMARK(SuffixArrayRepetitiveAtTheCap)->Unit(benchmark::kMillisecond)->Iterations(2);

void SuffixArrayRandomAtTheCap(benchmark::State& state) {
    const auto corpus = randomCorpus(kEntries, kEntryTokens);
    LlamaCorpusSuffixArray index;
    for (auto _ : state) benchmark::DoNotOptimize(index.build(corpus));
}
BENCHMARK(SuffixArrayRandomAtTheCap)->Unit(benchmark::kMillisecond)->Iterations(2);

// An eightieth of the cap, 25 entries of 4,000 tokens: the comparison sort takes seconds already.
constexpr int kSmallEntries = kEntries / 80;

void SuffixArrayRepetitiveSmall(benchmark::State& state) {
    const auto corpus = repetitiveCorpus(kSmallEntries, kEntryTokens);
    LlamaCorpusSuffixArray index;
    for (auto _ : state) benchmark::DoNotOptimize(index.build(corpus));
}
BENCHMARK(SuffixArrayRepetitiveSmall)->Unit(benchmark::kMillisecond)->Iterations(3);

void ComparisonSortRepetitiveSmall(benchmark::State& state) {
    LlamaCorpusSuffixArray index;
    index.build(repetitiveCorpus(kSmallEntries, kEntryTokens));
    for (auto _ : state) benchmark::DoNotOptimize(comparisonSort(index.tokens));
}
BENCHMARK(ComparisonSortRepetitiveSmall)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    return murmurelle::bench::runBenchmarks(argc, argv, [](const murmurelle::bench::TimingReporter& reporter) {
        std::printf("\nsuffix array of %d entries of %d tokens: %.0f ms repetitive, %.0f ms random\n",
                    murmurelle::kEntries, murmurelle::kEntryTokens,
                    reporter.milliseconds("SuffixArrayRepetitiveAtTheCap/iterations:2"),
                    reporter.milliseconds("SuffixArrayRandomAtTheCap/iterations:2"));
        if (auto ratio =
                reporter.ratio("ComparisonSortRepetitiveSmall/iterations:1", "SuffixArrayRepetitiveSmall/iterations:3"))
            std::printf("  on %d repetitive entries the comparison sort took %.0f x the induced sort\n",
                        murmurelle::kSmallEntries, *ratio);
    });
}
