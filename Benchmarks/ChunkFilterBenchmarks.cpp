// The chunk filter runs once per generated token over everything generated so far. These compare the
// cost of a whole stream filtered that way with filtering its final text once, and show what one token
// costs against the user's full 2048-character tail.
#include "MurmurelleCore/ChunkFilter.h"

#include "MurmurelleBase/Text.h"

#include "Support/TimingReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace murmurelle {
namespace {

std::string userTail() {
    const std::string sentence =
        "Bonjour Julie, je reviens vers toi au sujet du devis que nous avons reçu mardi dernier pour la salle. ";
    std::string tail;
    while (text::graphemeCount(tail) < 2048) tail += sentence;
    return std::string(text::graphemeSuffix(tail, 2048)) + "Pour la réunion de jeudi, ";
}

// A continuation cut as a tokenizer would: a few characters a token, spaces leading.
std::vector<std::string> tokens() {
    return {"je",      " pense",      " que",   " le",      " plus",  " simple", " serait", " de",
            " se",     " retrouver",  " dir",   "ectement", " sur",   " place",  " vers",   " neuf",
            " heures", ",",           " puis",  " de",      " faire", " le",     " point",  " avec",
            " toute",  " l'",         "équipe", " avant",   " le",    " déj",    "euner",   " ensemble",
            " au",     " restaurant", " du",    " coin",    " si",    " tu",     " veux",   "."};
}

const std::string kContext = "App: Mail. Fenêtre: Re: devis salle de réunion — Julie Martin";

void filterStream(benchmark::State& state) {
    const std::string tail = userTail();
    const auto pieces = tokens();
    for (auto _ : state) {
        std::string accumulated;
        for (const auto& piece : pieces) {
            accumulated += piece;
            benchmark::DoNotOptimize(ChunkFilter::filterChunk(accumulated, tail, true, 40, kContext));
        }
    }
    state.counters["tokens"] = static_cast<double>(pieces.size());
}

void filterFinalTextOnce(benchmark::State& state) {
    const std::string tail = userTail();
    std::string accumulated;
    for (const auto& piece : tokens()) accumulated += piece;
    for (auto _ : state) benchmark::DoNotOptimize(ChunkFilter::filterChunk(accumulated, tail, true, 40, kContext));
}

BENCHMARK(filterStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(filterFinalTextOnce)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    return murmurelle::bench::runBenchmarks(argc, argv, [](const murmurelle::bench::TimingReporter& reporter) {
        if (auto ratio = reporter.ratio("filterStream", "filterFinalTextOnce")) {
            const double tokenCount = static_cast<double>(murmurelle::tokens().size());
            std::printf("whole stream / final text once: %.1fx over %.0f tokens (%.2fx per token)\n", *ratio,
                        tokenCount, *ratio / tokenCount);
        }
    });
}
