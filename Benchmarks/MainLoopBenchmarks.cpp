// One main-loop pass over a 2,000-character field with 2,000 history entries in the personal data,
// on the simulated desktop, against the bare snapshot read of the same field that every pass starts
// with: the ratio is what the pass adds to reading the host. Then the pass of an idle program over a
// long document.
#include "AppHarness.h"

#include "MurmurelleBase/Text.h"
#include "Support/Percentiles.h"
#include "Support/TimingReporter.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <sstream>

namespace murmurelle {
namespace {

using bench::percentiles;

constexpr int kHistoryEntries = 2000;
constexpr std::size_t kFieldCharacters = 2000;
constexpr int kPasses = 400;

const std::string sentence = "Bonjour Paul, je vous remercie pour votre message et je reviens vers vous demain matin. ";

std::string fieldText() {
    std::string text;
    while (text::graphemeCount(text) < kFieldCharacters) text += sentence;
    return std::string(text::graphemePrefix(text, kFieldCharacters));
}

struct Figures {
    bench::Figures pass;
    bench::Figures snapshot;
};

Figures measure() {
    testing::AppHarness h;
    h.environment.set("MURMURELLE_AX_PUSH_OFF", "");
    h.environment.set("MURMURELLE_INSTANT_PAINT_OFF", "");
    std::istringstream words(sentence);
    for (std::string word; words >> word;) {
        while (!word.empty() && !text::isLetterOrNumberGrapheme(text::lastGrapheme(word))) word.pop_back();
        h.spellChecker.addWords("fr", {word});
        h.spellChecker.addWords("en", {word});
    }
    h.build();
    h.store->personalizationEnabled.set(true);
    h.launch();

    std::vector<TypingHistoryEntry> entries;
    for (int i = 0; i < kHistoryEntries; ++i) {
        TypingHistoryEntry entry;
        entry.contextBefore = "Bonjour Paul,";
        entry.accepted = "je reviens vers vous numéro " + std::to_string(i);
        entry.bundleID = "com.example.notes";
        entries.push_back(std::move(entry));
    }
    bool rebuilt = false;
    h.app->predictor().rebuildPersonalization(entries, [&] { rebuilt = true; });
    h.main.runUntil([&] { return rebuilt; });

    h.passes();
    const std::string base = fieldText();
    h.desktop.setFieldValue(h.field, base);
    h.passes(2);

    std::vector<double> pass;
    std::vector<double> snapshot;
    for (int i = 0; i < kPasses; ++i) {
        // The user types one more character, and the field keeps its length.
        if (i % 40 == 0) h.desktop.setFieldValue(h.field, base);
        h.desktop.type(std::string(1, sentence[static_cast<std::size_t>(i) % sentence.size()]));
        h.main.runUntilIdle();

        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(h.fieldSnapshot());
        snapshot.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());

        // The pass asks for the field and goes on in the reply, which comes back from the AX client's
        // read queue.
        start = std::chrono::steady_clock::now();
        h.app->tick();
        h.settleReads();
        pass.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());

        // The debounced prediction and whatever the pass queued run outside the measure.
        h.main.advance(std::chrono::milliseconds(20));
        h.settle();
    }
    return {percentiles(pass), percentiles(snapshot)};
}

// The pass while the user does nothing, in a 200 KB document with the caret at its end and a ghost
// shown there: what the 50 ms pass costs an idle program at every turn.
constexpr std::size_t kLongDocumentBytes = 200 * 1024;

// A document of about `bytes` ending in "Je vous propose", the caret at its end and `ghost` shown
// there, on a harness whose passes come only from its timer.
void showGhostAtTheEndOfADocument(testing::AppHarness& h, std::size_t bytes, const std::string& ghost) {
    h.environment.set("MURMURELLE_AX_PUSH_OFF", "");
    h.environment.set("MURMURELLE_INSTANT_PAINT_OFF", "");
    h.build();
    // The word before the caret is spelled right: the typo check runs and finds nothing to offer.
    h.spellChecker.addWords("fr", {"propose"});
    h.launch();
    h.passes();  // the field as it was at the focus: the document is then an edit, which gets a ghost
    std::string document;
    while (document.size() < bytes) document += sentence;
    document.resize(bytes - std::min<std::size_t>(bytes, 15));
    document += "Je vous propose";
    h.desktop.setFieldValue(h.field, document);
    h.desktop.moveCaret(h.field, static_cast<std::int64_t>(text::utf16Length(document)));
    h.passes(2);
    h.app->predictor().suggestion.set(ghost);
    // The text before the caret as the pass reads it: a long field's stretch around the caret.
    h.app->predictor().predictedForPrefix.set(h.fieldSnapshot().textBeforeCaret().value_or(document));
    h.passes(2);
}

Figures measureIdle() {
    testing::AppHarness h;
    showGhostAtTheEndOfADocument(h, kLongDocumentBytes, " de nous voir jeudi");

    // The main thread's own processor time: the simulated host's read, on the AX client's thread,
    // costs far more than a real host's copy kept from its change events, and is left out.
    const auto threadMicros = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
    };
    std::vector<double> pass;
    for (int i = 0; i < kPasses; ++i) {
        const double start = threadMicros();
        h.app->tick();
        h.settleReads();
        pass.push_back(threadMicros() - start);
    }
    if (h.surfaces.record.ghostText.empty()) std::fprintf(stderr, "the idle pass showed no ghost\n");
    return {percentiles(pass), {}};
}

// Key → repaint in fields of growing length: one typed character that follows the shown ghost, the
// pass that reads the field and the ghost drawn again from its remainder. The host's read of the
// text around the caret should cost the same in a long document as in a line.
constexpr std::size_t kFieldSizes[] = {1024, 10 * 1024, 100 * 1024, 1024 * 1024};
constexpr int kSeriesKeys = 40;

struct SeriesPoint {
    std::size_t bytes = 0;
    bench::Figures keyToRepaint;
};

SeriesPoint measureKeyToRepaint(std::size_t bytes) {
    testing::AppHarness h;
    const std::string ghost = " de nous voir jeudi, ou vendredi si vous préférez, dans la matinée.";
    showGhostAtTheEndOfADocument(h, bytes, ghost);

    std::vector<double> times;
    for (int i = 0; i < kSeriesKeys && std::size_t(i) < ghost.size(); ++i) {
        const std::size_t shows = h.surfaces.record.ghostShows.size();
        const auto start = std::chrono::steady_clock::now();
        h.desktop.type(std::string(1, ghost[std::size_t(i)]));
        h.app->tick();
        h.settleReads();
        const auto end = std::chrono::steady_clock::now();
        if (h.surfaces.record.ghostShows.size() == shows) continue;  // the key did not repaint the ghost
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        h.main.advance(std::chrono::milliseconds(20));
        h.settle();
    }
    if (times.empty()) std::fprintf(stderr, "no key repainted the ghost in the %zu-byte field\n", bytes);
    return {bytes, percentiles(times)};
}

std::vector<SeriesPoint>& seriesFigures() {
    static std::vector<SeriesPoint> figures;
    return figures;
}

void BM_KeyToRepaintByFieldSize(benchmark::State& state) {
    for (auto _ : state) {
        seriesFigures().clear();
        for (const std::size_t bytes : kFieldSizes) seriesFigures().push_back(measureKeyToRepaint(bytes));
    }
}
BENCHMARK(BM_KeyToRepaintByFieldSize)->Iterations(1)->Unit(benchmark::kMillisecond);

Figures& lastFigures() {
    static Figures figures;
    return figures;
}

Figures& idleFigures() {
    static Figures figures;
    return figures;
}

void BM_IdlePassOnALongDocument(benchmark::State& state) {
    for (auto _ : state) {
        idleFigures() = measureIdle();
        state.counters["pass_p50_us"] = idleFigures().pass.medianMicros;
    }
}
BENCHMARK(BM_IdlePassOnALongDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MainLoopPass(benchmark::State& state) {
    for (auto _ : state) {
        lastFigures() = measure();
        state.counters["pass_p99_us"] = lastFigures().pass.p99Micros;
        state.counters["snapshot_p99_us"] = lastFigures().snapshot.p99Micros;
        state.counters["pass_p99_under_2ms"] = lastFigures().pass.p99Micros < 2000.0 ? 1 : 0;
    }
}
BENCHMARK(BM_MainLoopPass)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    return murmurelle::bench::runBenchmarks(argc, argv, [](const murmurelle::bench::TimingReporter&) {
        const auto& figures = murmurelle::lastFigures();
        std::printf("one pass: median %.0f us, p99 %.0f us (%s 2 ms)\n", figures.pass.medianMicros,
                    figures.pass.p99Micros, figures.pass.p99Micros < 2000.0 ? "under" : "OVER");
        std::printf("bare snapshot read: median %.0f us, p99 %.0f us\n", figures.snapshot.medianMicros,
                    figures.snapshot.p99Micros);
        if (figures.snapshot.p99Micros > 0)
            std::printf("pass / snapshot at p99: %.1fx\n", figures.pass.p99Micros / figures.snapshot.p99Micros);
        const auto& idle = murmurelle::idleFigures();
        std::printf(
            "an idle pass over a %zu KB document with a ghost shown, on the main thread: median %.0f us, "
            "p99 %.0f us of processor time\n",
            murmurelle::kLongDocumentBytes / 1024, idle.pass.medianMicros, idle.pass.p99Micros);
        const auto& series = murmurelle::seriesFigures();
        for (const auto& point : series) {
            std::printf("key -> repaint in a %zu KB field: median %.0f us, p99 %.0f us", point.bytes / 1024,
                        point.keyToRepaint.medianMicros, point.keyToRepaint.p99Micros);
            if (!series.empty() && series.front().keyToRepaint.medianMicros > 0)
                std::printf(" (%.2fx the 1 KB field)",
                            point.keyToRepaint.medianMicros / series.front().keyToRepaint.medianMicros);
            std::printf("\n");
        }
    });
}
