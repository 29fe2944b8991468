// The engine on a random-weight model of the default suggestion model's shape (Gemma 3 1B, Q5_K_M, the
// real 262,144-token vocabulary): its words mean nothing, its speed is real.
//   (a) our generation against a bare llama.cpp decode loop, same prompt and token count, as a ratio;
//   (b) a paragraph typed one character at a time: prompt tokens decoded per keystroke, median TTFT;
//   (c) the long mid-word path's run (one new token on a cached prompt, then 14 greedy tokens) at 1 thread
//       up to one a processor this process may use, quiet and beside four busy processes on those same
//       processors: llama.cpp's compute threads spin-wait on each other, so a count that holds on a quiet
//       machine can collapse on a busy one.
#include "Fixtures/TinyModel.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Processors.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLlama/Private/LlamaBackend.h"
#include "MurmurelleLlama/Private/LlamaSession.h"
#include "MurmurelleLlama/Private/LlamaThreadChoice.h"
#include "MurmurelleLog/LogCapture.h"

#include "Support/BenchmarkModel.h"
#include "Support/Percentiles.h"
#include "Support/TimingReporter.h"

#include <benchmark/benchmark.h>
#include <llama.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace murmurelle {

namespace fs = std::filesystem;

static constexpr std::uint32_t kContext = 4096;  // the suggestion engine's context
static constexpr int kGeneratedTokens = 32;

static const std::string kPreamble =
    "You are an inline autocomplete inside the user's text field. Continue the user's text exactly where it "
    "stops, in the SAME language and style as the user.\n\n";
static const std::string kText =
    "Bonjour Claire, merci pour ton message de ce matin. Je te confirme que la réunion de jeudi est maintenue "
    "à quinze heures.";

// The engine's own default: half the processors this process may use, fewer beside busy programs.
static std::int32_t benchmarkThreads() {
    return std::int32_t(std::max(1u, availableProcessors() / 2));
}

static const fs::path& modelFile() {
    return benchmarkModelFile();
}

static LlamaSampling suggestionPreset(std::optional<std::string> healPrefix) {
    LlamaSampling s;
    s.repeatPenalty = 1.3f;
    s.repeatLastN = 64;
    s.banMarkup = true;
    s.banDigitsLeading = true;
    s.banEmoji = true;
    s.promoteStrongMatches = true;
    s.healPrefix = std::move(healPrefix);
    return s;
}

// --- (a) ours against the bare loop ---

struct Bare {
    struct ModelDeleter {
        void operator()(llama_model* m) const { llama_model_free(m); }
    };
    struct ContextDeleter {
        void operator()(llama_context* c) const { llama_free(c); }
    };
    std::unique_ptr<llama_model, ModelDeleter> model;
    std::unique_ptr<llama_context, ContextDeleter> context;
    const llama_vocab* vocab = nullptr;

    Bare() {
        LlamaBackend::ensureStarted();
        llama_model_params mp = llama_model_default_params();
        mp.n_gpu_layers = 999;
        model.reset(llama_model_load_from_file(modelFile().c_str(), mp));
        llama_context_params cp = llama_context_default_params();
        cp.n_ctx = cp.n_batch = kContext;
        cp.n_threads = cp.n_threads_batch = benchmarkThreads();
        context.reset(llama_init_from_model(model.get(), cp));
        vocab = llama_model_get_vocab(model.get());
    }

    void generate(const std::string& prompt, int count) {
        std::vector<llama_token> ids(prompt.size() + 16);
        ids.resize(std::size_t(llama_tokenize(vocab, prompt.data(), std::int32_t(prompt.size()), ids.data(),
                                              std::int32_t(ids.size()), true, false)));
        llama_memory_seq_rm(llama_get_memory(context.get()), 0, -1, -1);
        llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
        llama_sampler_chain_add(chain, llama_sampler_init_greedy());
        llama_decode(context.get(), llama_batch_get_one(ids.data(), std::int32_t(ids.size())));
        for (int i = 0; i < count; ++i) {
            llama_token t = llama_sampler_sample(chain, context.get(), -1);
            benchmark::DoNotOptimize(t);
            llama_decode(context.get(), llama_batch_get_one(&t, 1));
        }
        llama_sampler_free(chain);
    }
};

struct Ours {
    FakeEnvironment environment;
    LlamaSession session{Clock::system(), environment};
    Ours() { session.load(modelFile().string(), kContext, benchmarkThreads()); }
};

// Each run's prompt begins differently, so neither side finds it cached.
static std::string promptOfRun(int run) {
    return "Note " + std::to_string(run) + ". " + kPreamble + kText;
}

static void BM_BareDecodeLoop(benchmark::State& state) {
    static Bare bare;
    int run = 0;
    for (auto _ : state) bare.generate(promptOfRun(run++), kGeneratedTokens);
}

static void BM_EngineGenerate(benchmark::State& state) {
    static Ours ours;
    int run = 0;
    int tokens = 0;
    for (auto _ : state) {
        LlamaTokenCallback count = [&tokens](std::string_view) { return ++tokens > 0; };
        ours.session.generate(PromptText().outside(promptOfRun(run++)), kGeneratedTokens, LlamaSampling{}, {}, count);
    }
    state.counters["tokens"] = double(tokens) / double(run);
}

// --- (b) typing ---

static std::optional<std::string> trailingPartialWord(std::string_view typed) {
    std::string_view word;
    for (std::string_view rest = typed; !rest.empty();) {
        const std::string_view last = text::lastGrapheme(rest);
        if (!text::isWordGrapheme(last)) break;
        rest.remove_suffix(last.size());
        word = typed.substr(rest.size());
    }
    if (word.empty()) return std::nullopt;
    return std::string(word);
}

static void BM_TypingParagraph(benchmark::State& state) {
    static Ours ours;
    for (auto _ : state) {
        LogCapture capture;
        std::vector<double> ttft;
        std::int64_t decoded = 0;
        const std::vector<std::size_t> boundaries = text::graphemeBoundaries(kText);
        for (std::size_t i = 1; i < boundaries.size(); ++i) {
            const std::string typed = kText.substr(0, boundaries[i]);
            LlamaTokenCallback keep = [](std::string_view) { return true; };
            const LlamaMetrics metrics = ours.session
                                             .generate(PromptText().system(kPreamble).outside(typed), 3,
                                                       suggestionPreset(trailingPartialWord(typed)), {}, keep)
                                             .metrics;
            decoded += capture.lastCount("kv_prefill_decode").value_or(0);
            if (metrics.ttftMillis) ttft.push_back(double(*metrics.ttftMillis));
        }
        std::sort(ttft.begin(), ttft.end());
        state.counters["keystrokes"] = double(boundaries.size() - 1);
        state.counters["decoded_per_keystroke"] = double(decoded) / double(boundaries.size() - 1);
        state.counters["median_ttft_ms"] = ttft.empty() ? 0 : ttft[ttft.size() / 2];
    }
}

// --- (c) thread counts, quiet and busy ---

static constexpr int kLongPathTokens = 14;  // the long mid-word path's greedy run
static constexpr int kRunsPerCount = 5;
static constexpr double kCollapsedAfterMs = 5000;  // one run that long ends that count's measure

// Four processes that keep a processor each busy, on the processors this one may use.
class BusyProcesses {
public:
    explicit BusyProcesses(int count) {
        std::fflush(stdout);
        for (int i = 0; i < count; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~BusyProcesses() {
        for (const pid_t child : children_) ::kill(child, SIGKILL);
        for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> children_;
};

// Median milliseconds of the run at `threads`, or nothing when it collapsed.
static std::optional<double> longPathRun(llama_model* model, int threads) {
    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = cp.n_batch = kContext;
    cp.n_threads = cp.n_threads_batch = threads;
    std::unique_ptr<llama_context, Bare::ContextDeleter> context(llama_init_from_model(model, cp));
    const llama_vocab* vocab = llama_model_get_vocab(model);
    const std::string prompt = kPreamble + kText;
    std::vector<llama_token> ids(prompt.size() + 16);
    ids.resize(std::size_t(llama_tokenize(vocab, prompt.data(), std::int32_t(prompt.size()), ids.data(),
                                          std::int32_t(ids.size()), true, false)));
    llama_memory_t memory = llama_get_memory(context.get());
    // The prompt but its last token is the cached prefix, decoded outside the measure.
    llama_decode(context.get(), llama_batch_get_one(ids.data(), std::int32_t(ids.size() - 1)));
    llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    llama_sampler_chain_add(chain, llama_sampler_init_greedy());
    std::vector<double> runs;
    for (int run = 0; run < kRunsPerCount; ++run) {
        llama_memory_seq_rm(memory, 0, llama_pos(ids.size() - 1), -1);
        const auto start = std::chrono::steady_clock::now();
        llama_token last = ids.back();
        llama_decode(context.get(), llama_batch_get_one(&last, 1));
        const auto elapsed = [start] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        // A collapsed count is given up within the run: one of its tokens can take seconds.
        for (int i = 0; i < kLongPathTokens && elapsed() <= kCollapsedAfterMs; ++i) {
            llama_token t = llama_sampler_sample(chain, context.get(), -1);
            if (i + 1 < kLongPathTokens) llama_decode(context.get(), llama_batch_get_one(&t, 1));
        }
        runs.push_back(elapsed());
        if (runs.back() > kCollapsedAfterMs) {
            llama_sampler_free(chain);
            return std::nullopt;
        }
    }
    llama_sampler_free(chain);
    return bench::percentile(runs, 0.5);
}

static void printThreadCounts() {
    static Bare bare;  // the model, loaded once
    const unsigned processors = availableProcessors();
    std::printf(
        "the long path's run (1 new token, then %d greedy tokens, prompt cached), median of %d, ms; "
        "%u processors usable, the engine loads with %d threads:\n",
        kLongPathTokens, kRunsPerCount, processors, benchmarkThreads());
    std::printf("  threads :   quiet   beside 4 busy processes (spinning on the same %u processors)\n", processors);
    // Up to one thread a usable processor: more only queue on each other's processors.
    for (int threads = 1; threads <= int(processors); ++threads) {
        const std::optional<double> quiet = longPathRun(bare.model.get(), threads);
        std::optional<double> busy;
        {
            BusyProcesses spinning(4);
            busy = longPathRun(bare.model.get(), threads);
        }
        const auto shown = [](const std::optional<double>& ms) {
            char text[32];
            if (ms)
                std::snprintf(text, sizeof text, "%7.0f", *ms);
            else
                std::snprintf(text, sizeof text, "%7s", "> 5 s");
            return std::string(text);
        };
        std::printf("  %7d : %s   %s%s\n", threads, shown(quiet).c_str(), shown(busy).c_str(),
                    threads == benchmarkThreads() ? "   <- the count the engine loads with" : "");
        std::fflush(stdout);  // a row at a time: a collapsed count can take minutes, and a stopped run keeps its rows
    }
    // What the engine takes before a generation: the processors left idle since its last one, from the
    // count it loaded with up to every usable processor, as the model's own choice goes.
    for (const int busyCount : {0, 4}) {
        BusyProcesses spinning(busyCount);
        LlamaThreadChoice choice(std::int32_t(processors), benchmarkThreads());
        choice.choose();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::int32_t chosen = choice.choose();
        const std::optional<double> ms = longPathRun(bare.model.get(), chosen);
        std::printf("  %s, the engine chooses %d threads: %s ms\n", busyCount ? "beside 4 busy processes" : "quiet",
                    chosen, ms ? std::to_string(int(*ms)).c_str() : "> 5 s, collapsed");
        std::fflush(stdout);
    }
}

BENCHMARK(BM_BareDecodeLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineGenerate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TypingParagraph)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace murmurelle

int main(int argc, char** argv) {
    murmurelle::modelFile();  // written before any timing starts
    return murmurelle::bench::runBenchmarks(argc, argv, [](const murmurelle::bench::TimingReporter& reporter) {
        // The two runs of the same prompt side by side, since this machine's absolute times drift.
        if (auto ratio = reporter.ratio("BM_EngineGenerate/iterations:3", "BM_BareDecodeLoop/iterations:3"))
            std::printf("engine / bare decode loop: %.3f (goal: at most 1.05)\n", *ratio);
        std::printf("typing goal: at most 32 prompt tokens decoded per keystroke on average\n");
        murmurelle::printThreadCounts();
    });
}
