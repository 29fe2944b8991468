// Time per keystroke that the typing aids cost the thread that calls them, replaying a French
// paragraph (with a few slips) one character at a time, as the main loop sees it.
#include "MurmurelleBase/Text.h"
#include "MurmurellePlatform/HunspellSpellChecker.h"
#include "MurmurelleTyping/PrefixCorrector.h"
#include "MurmurelleTyping/TypoDetector.h"
#include "MurmurelleTyping/WordCompleter.h"

#include "Support/Percentiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace murmurelle {
namespace {

constexpr std::string_view paragraph =
    "Bonjour à tous, je voulais vous dire que la réunion de demain est déplacée à jeudi matin. "
    "Merci de confirmer votre présence avant ce soir, et n’hésitez pas à me contacter si vous avez "
    "des questions sur l’ordre du jour. J'ai prépraé un document qui résume les points importants ; "
    "il faudra aussi parler du budegt de l’année prochaine et des nouveaux projets. À bientôt !";

using bench::percentiles;

struct Pass {
    std::vector<double> aids;    // typo offer, suspect test and completion
    std::vector<double> prefix;  // the corrected prefix the predictor sends to the model
};

// One pass over the paragraph: at each keystroke what the main loop asks (the typo offer and the
// suspect test) and what the predictor asks (a completion and the corrected prefix).
Pass replayKeystrokes(SpellChecker& checker) {
    const TypoDetector detector(checker);
    const WordCompleter completer(checker);
    const PrefixCorrector corrector(detector);
    const auto bounds = text::graphemeBoundaries(paragraph);
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    };
    Pass pass;
    for (std::size_t k = 1; k < bounds.size(); ++k) {
        const std::string_view typed = paragraph.substr(0, bounds[k]);
        const auto caret = static_cast<std::ptrdiff_t>(k);
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(detector.checkLastWord(typed, caret));
        benchmark::DoNotOptimize(detector.currentWordLooksSuspect(typed, caret));
        benchmark::DoNotOptimize(completer.completion(typed));
        pass.aids.push_back(since(start));
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(corrector.correctedPrefix(typed));
        pass.prefix.push_back(since(start));
    }
    return pass;
}

// The bare check of the word before the caret, the least any keystroke costs: the ratio shows what
// the aids add on top of it.
std::vector<double> replayBareChecks(SpellChecker& checker) {
    const auto bounds = text::graphemeBoundaries(paragraph);
    std::vector<double> micros;
    for (std::size_t k = 1; k < bounds.size(); ++k) {
        const std::string_view typed = paragraph.substr(0, bounds[k]);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(checker.firstMisspelledRange(typed.substr(typed.rfind(' ') + 1), "fr"));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return micros;
}

void report(benchmark::State& state, const Pass& pass, const std::vector<double>& bareChecks) {
    const auto aids = percentiles(pass.aids);
    const auto prefix = percentiles(pass.prefix);
    const auto bare = percentiles(bareChecks);
    state.counters["aids_median_us"] = aids.medianMicros;
    state.counters["aids_p99_us"] = aids.p99Micros;
    state.counters["prefix_median_us"] = prefix.medianMicros;
    state.counters["prefix_p99_us"] = prefix.p99Micros;
    state.counters["aids_median_vs_bare_check"] = aids.medianMicros / std::max(bare.medianMicros, 1e-3);
    state.counters["aids_p99_under_2ms"] = aids.p99Micros < 2000.0 ? 1 : 0;
}

// The first pass, on a checker that has seen nothing: guesses go to the background and the calling
// thread never waits for them.
void BM_KeystrokeCold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        HunspellSpellChecker checker;
        (void)checker.hasDictionary("fr");  // waits for the dictionaries: cold means an empty memo, not a load
        state.ResumeTiming();
        const auto pass = replayKeystrokes(checker);
        const auto bare = replayBareChecks(checker);
        state.PauseTiming();
        report(state, pass, bare);
        checker.waitForPendingGuesses();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeystrokeCold)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every later pass, once the guesses of the paragraph's words are known.
void BM_KeystrokeWarm(benchmark::State& state) {
    static HunspellSpellChecker* checker = [] {
        auto* made = new HunspellSpellChecker;
        replayKeystrokes(*made);
        made->waitForPendingGuesses();
        return made;
    }();
    Pass all;
    std::vector<double> bare;
    for (auto _ : state) {
        const auto pass = replayKeystrokes(*checker);
        all.aids.insert(all.aids.end(), pass.aids.begin(), pass.aids.end());
        all.prefix.insert(all.prefix.end(), pass.prefix.begin(), pass.prefix.end());
        const auto bares = replayBareChecks(*checker);
        bare.insert(bare.end(), bares.begin(), bares.end());
    }
    report(state, all, bare);
}
BENCHMARK(BM_KeystrokeWarm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurelle

BENCHMARK_MAIN();
