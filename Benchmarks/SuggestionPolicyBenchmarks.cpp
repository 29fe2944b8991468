// The instant route as the predictor runs it on every keystroke, before it asks the model: the
// history search, the learned lexicon and the scoring, replaying a French paragraph one character at
// a time against 2,000 typed entries of history, on the real dictionaries. Side by side: the same
// search when the history's texts are prepared anew at every keystroke, which is what the kept
// corpus saves.
#include "MurmurelleCore/SuggestionPolicy.h"
#include "MurmurelleCore/SuggestionPolicyEngine.h"

#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Text.h"
#include "MurmurellePersonalization/LearnedLexicon.h"
#include "MurmurellePlatform/HunspellSpellChecker.h"
#include "MurmurelleTyping/WordCompleter.h"
#include "Support/Percentiles.h"
#include "Support/TimingReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace murmurelle {
namespace {

constexpr std::string_view paragraph =
    "Bonjour Camille, merci pour ton message de ce matin. Je te confirme que nous irons au marché samedi "
    "avec les enfants, puis nous passerons chez Mathilde pour le déjeuner. Peux-tu me dire si tu as reçu "
    "le devis de l’entreprise Lefebvre ? Je voudrais le signer avant la fin de la semaine, sinon nous "
    "perdrons le créneau de juin. À bientôt, et bon week-end !";

// Typed prose of a French user: greetings, plans, work mail, with names that recur capitalised.
std::vector<TypingHistoryEntry> makeHistory(std::size_t count) {
    static constexpr std::array<std::string_view, 12> openings = {
        "Bonjour",    "Merci pour",   "Je te confirme que", "Peux-tu me dire si",
        "Nous irons", "Je voudrais",  "Pour la réunion de", "Comme convenu,",
        "Dis-moi si", "Je pense que", "Il faudrait",        "On se voit"};
    static constexpr std::array<std::string_view, 14> middles = {
        "ton message de ce matin", "le devis de l’entreprise", "au marché samedi",
        "chez Mathilde",           "avec les enfants",         "la fin de la semaine",
        "le rapport de Benoît",    "la facture de mars",       "le rendez-vous chez le dentiste",
        "les billets pour Lyon",   "le planning de l’équipe",  "la présentation pour Clémence",
        "le créneau de juin",      "la livraison de mardi"};
    static constexpr std::array<std::string_view, 10> endings = {".",
                                                                 ", merci d’avance.",
                                                                 " avant jeudi.",
                                                                 " dès que possible.",
                                                                 ", à bientôt !",
                                                                 " si tu peux.",
                                                                 " et je te rappelle.",
                                                                 " demain matin.",
                                                                 ", bon courage.",
                                                                 " ?"};
    std::mt19937 random(20240611);
    const auto pick = [&](const auto& list) { return std::string(list[random() % list.size()]); };
    std::vector<TypingHistoryEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        TypingHistoryEntry entry;
        entry.source = EntrySource::prose;
        if (random() % 3 == 0) entry.contextBefore = pick(openings) + " " + pick(middles) + ".";
        entry.accepted = pick(openings) + " " + pick(middles) + " et " + pick(middles) + pick(endings);
        entries.push_back(std::move(entry));
    }
    return entries;
}

using bench::percentiles;

double microsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// What every keystroke shares: the dictionaries, loaded once; the history and the lexicon it teaches.
struct Setting {
    HunspellSpellChecker checker{standardSpellingFiles(), GuessTiming::onCallingThread};
    WordCompleter completer{checker};
    std::vector<TypingHistoryEntry> history = makeHistory(2000);
    LearnedLexicon lexicon = LearnedLexicon::build(history, LearnedLexicon::defaultStopwords());
    std::vector<std::size_t> keystrokes = text::graphemeBoundaries(paragraph);
    SuggestionPolicy policy{checker};

    static Setting& shared() {
        static Setting setting;
        return setting;
    }
};

void report(benchmark::State& state, const std::vector<double>& micros) {
    const auto figures = percentiles(micros);
    state.counters["median_us"] = figures.medianMicros;
    state.counters["p99_us"] = figures.p99Micros;
    state.counters["p99_under_1ms"] = figures.p99Micros < 1000.0 ? 1 : 0;
}

// The predictor's instant step at each keystroke: the route, then the repeat trimmer on what it found.
// `earlier` characters of text stand in the field before the paragraph; the predictor's tail keeps
// the last 2,048.
void replayInstantRoute(benchmark::State& state, std::size_t earlier) {
    Setting& setting = Setting::shared();
    const FakeEnvironment environment;  // no overrides, the word completer off
    SuggestionPolicyEngine engine(4, setting.checker, Clock::system(), environment);
    engine.routeInstant("", setting.history, setting.completer,
                        &setting.lexicon);  // the history as it stands at launch
    std::string field;
    while (field.size() < earlier)
        field += "Comme convenu, je t’envoie le rapport de la semaine et la facture de mars. ";
    field.resize(earlier);
    std::vector<double> micros;
    std::size_t ghosts = 0;
    for (auto _ : state) {
        for (std::size_t k = 1; k < setting.keystrokes.size(); ++k) {
            const std::string typed = field + std::string(paragraph.substr(0, setting.keystrokes[k]));
            const std::string_view tail = text::graphemeSuffix(typed, 2048);
            const auto start = std::chrono::steady_clock::now();
            engine.beginPredict();
            auto ghost = engine.routeInstant(tail, setting.history, setting.completer, &setting.lexicon);
            if (ghost) benchmark::DoNotOptimize(SuggestionPolicy::dedupLeadingRepeat(ghost->text, tail));
            micros.push_back(microsSince(start));
            ghosts += ghost ? 1 : 0;
        }
    }
    report(state, micros);
    state.counters["ghosts_per_pass"] =
        static_cast<double>(ghosts) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

void instantRoutePerKeystroke(benchmark::State& state) {
    replayInstantRoute(state, 0);
}
BENCHMARK(instantRoutePerKeystroke)->Unit(benchmark::kMillisecond);

// The same in a long field, where the tail is a full 2,048 characters.
void instantRoutePerKeystrokeLongField(benchmark::State& state) {
    replayInstantRoute(state, 2000);
}
BENCHMARK(instantRoutePerKeystrokeLongField)->Unit(benchmark::kMillisecond);

// The same history search with the entries joined and composed again at every keystroke.
void historySearchPreparedAnew(benchmark::State& state) {
    Setting& setting = Setting::shared();
    std::vector<double> micros;
    for (auto _ : state) {
        for (std::size_t k = 1; k < setting.keystrokes.size(); k += 8) {
            const std::string_view tail = paragraph.substr(0, setting.keystrokes[k]);
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(setting.policy.strongCorpusMatch(tail, setting.history, 12));
            micros.push_back(microsSince(start));
        }
    }
    report(state, micros);
}
BENCHMARK(historySearchPreparedAnew)->Unit(benchmark::kMillisecond);

// The same history search on the kept corpus, at the same keystrokes.
void historySearchKept(benchmark::State& state) {
    Setting& setting = Setting::shared();
    const HistoryCorpus corpus(setting.policy, setting.history);
    std::vector<double> micros;
    for (auto _ : state) {
        for (std::size_t k = 1; k < setting.keystrokes.size(); k += 8) {
            const std::string_view tail = paragraph.substr(0, setting.keystrokes[k]);
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(corpus.strongMatch(tail, 12));
            micros.push_back(microsSince(start));
        }
    }
    report(state, micros);
}
BENCHMARK(historySearchKept)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    return murmurelle::bench::runBenchmarks(argc, argv, [](const murmurelle::bench::TimingReporter& reporter) {
        if (auto ratio = reporter.ratio("historySearchPreparedAnew", "historySearchKept"))
            std::printf("history search, prepared anew / kept: %.1fx\n", *ratio);
    });
}
