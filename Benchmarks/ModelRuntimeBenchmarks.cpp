// From a new prefix to the first published chunk, through the whole model runtime (prompt, engine, chunk
// filter, delivery to the main thread), on a random-weight model of the default suggestion model's shape
// (Gemma 3 1B, Q5_K_M, the real vocabulary). A paragraph is typed one character at a time; each keystroke
// is a new prefix. The runtime's own work is timed where it happens (building the request's prompt, the
// chunk filter after every token, the hop of the chunk to the main thread) and reported as a share of the
// whole; the rest is the engine's, whose cost against a bare decode loop LlamaEngineBenchmarks measures.
#include "Fixtures/TinyModel.h"
#include "Murmurelle/Runtime/LlamaSuggestionEngine.h"
#include "Murmurelle/Runtime/ModelRuntime.h"
#include "Murmurelle/Runtime/PolicyMidWordDecisions.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLlama/Private/LlamaBackend.h"
#include "MurmurelleTesting/FakeLanguageRecognizer.h"
#include "MurmurelleTesting/FakeSpellChecker.h"

#include "Support/BenchmarkModel.h"

#include <benchmark/benchmark.h>
#include <llama.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace murmurelle {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

const std::string kParagraph =
    "Bonjour Claire, merci pour ton message de ce matin. Je te confirme que la réunion de jeudi est maintenue "
    "à quinze heures.";

static const fs::path& modelFile() {
    return benchmarkModelFile();
}

// The chunk filter runs once per token: it is timed, and the moment it first emits a text is kept.
struct FilterTiming {
    std::atomic<std::int64_t> nanos = 0;
    std::atomic<std::int64_t> firstEmitNanos = 0;  // since the steady clock's epoch; 0: none yet
};
FilterTiming filterTiming;

std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

ChunkFilter::Result timedChunkFilter(std::string_view accumulated, std::string_view userTail, bool caretAfterSpace,
                                     std::int64_t maxWords, std::string_view contextPreamble) {
    const std::int64_t start = nowNanos();
    ChunkFilter::Result result =
        ChunkFilter::filterChunk(accumulated, userTail, caretAfterSpace, maxWords, contextPreamble);
    const std::int64_t end = nowNanos();
    filterTiming.nanos += end - start;
    if (result.verdict.isEmit() && !result.verdict.text().empty() && filterTiming.firstEmitNanos == 0)
        filterTiming.firstEmitNanos = end;
    return result;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

void BM_NewPrefixToFirstChunk(benchmark::State& state) {
    FakeEnvironment environment;
    environment.set("MURMURELLE_GGUF", modelFile().string());
    FakeClock fakeClock;
    ManualExecutor main(fakeClock);
    FakeSpellChecker spelling;  // no dictionaries: every word passes, so spelling weighs nothing here
    spelling.removeDictionary("fr");
    spelling.removeDictionary("en");
    PolicyMidWordDecisions policy(spelling, environment);
    FakeLanguageRecognizer recognizer;
    GpuGate gate;
    ModelRuntime runtime(std::string(ModelRuntime::defaultCompanionModelId), "gemma-3-1b-q5", main, policy, recognizer,
                         std::make_shared<LlamaSuggestionEngine>(Clock::system(), environment), gate, environment);
    runtime.useChunkJudge(&timedChunkFilter);
    bool loaded = false;
    runtime.loadModel([&] { loaded = true; });
    main.runUntil([&] { return loaded; }, std::chrono::minutes(5));
    CompletionCache cache;

    for (auto _ : state) {
        std::vector<double> firstChunk;
        double wholeNanos = 0;
        double runtimeNanos = 0;
        const auto boundaries = text::graphemeBoundaries(kParagraph);
        for (std::size_t i = 8; i < boundaries.size(); ++i) {
            PredictRequest request;
            request.userTail = request.llmTail = kParagraph.substr(0, boundaries[i]);
            request.maxTokens = 12;
            request.maxWords = 4;

            CancelToken cancel;
            filterTiming.nanos = 0;
            filterTiming.firstEmitNanos = 0;
            std::int64_t shown = 0;
            std::int64_t filterUntilShown = 0;
            bool done = false;
            const std::int64_t start = nowNanos();
            runtime.generate(
                std::move(request), cache, cancel,
                [&](const std::string& text) {
                    if (shown || text.empty()) return;
                    shown = nowNanos();
                    filterUntilShown = filterTiming.nanos;
                    cancel.cancel();  // the stream stops at the first chunk
                },
                [&](std::optional<StreamMetrics>) { done = true; });
            const std::int64_t called = nowNanos();
            main.runUntil([&] { return done; }, std::chrono::minutes(1));
            if (!shown) continue;
            firstChunk.push_back(double(shown - start) / 1e6);
            wholeNanos += double(shown - start);
            runtimeNanos +=
                double(called - start) + double(filterUntilShown) + double(shown - filterTiming.firstEmitNanos);
        }
        const double share = wholeNanos > 0 ? 100.0 * runtimeNanos / wholeNanos : 0;
        state.counters["prefixes"] = double(boundaries.size() - 8);
        state.counters["shown"] = double(firstChunk.size());
        state.counters["median_ms"] = percentile(firstChunk, 0.5);
        state.counters["p95_ms"] = percentile(firstChunk, 0.95);
        state.counters["runtime_share_pct"] = share;
        std::printf(
            "new prefix to first chunk: median %.1f ms, p95 %.1f ms; the runtime's own share %.2f %% "
            "(goal: under 5 %%)\n",
            percentile(firstChunk, 0.5), percentile(firstChunk, 0.95), share);
    }
}

BENCHMARK(BM_NewPrefixToFirstChunk)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace murmurelle

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    murmurelle::modelFile();  // written before any timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
