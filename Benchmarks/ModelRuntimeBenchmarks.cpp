// From a new prefix to the first published chunk, through the whole model runtime (prompt, engine, chunk
// filter, delivery to the main thread), on a random-weight model of the default suggestion model's shape
// (Gemma 3 1B, Q5_K_M, the real vocabulary). A paragraph is typed one character at a time; each keystroke
// is a new prefix. Side by side, a bare llama.cpp loop replays the same decodes (the same prompt with the
// same cache reuse, the same number of tokens), so the share of time spent outside its decode is a ratio
// measured in one run.
#include "Fixtures/TinyModel.h"
#include "Murmurelle/LlamaSuggestionEngine.h"
#include "Murmurelle/ModelRuntime.h"
#include "Murmurelle/PolicyMidWordDecisions.h"
#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLlama/LlamaBackend.h"
#include "MurmurellePlatform/FakeLanguageRecognizer.h"

#include <benchmark/benchmark.h>
#include <llama.h>
#include <unistd.h>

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

// The model file the engine's benchmark writes; made here when that one has not run yet.
const fs::path& modelFile() {
    static const fs::path file = [] {
        fs::path path = fs::path(MURMURELLE_BENCHMARK_MODELS) / "gemma3-1b-shape-q5_k_m.gguf";
        if (fs::exists(path)) return path;
        fs::create_directories(path.parent_path());
        std::fprintf(stderr, "Writing %s once (a few minutes)...\n", path.c_str());
        LlamaBackend::ensureStarted();
        fixtures::TinyModelOptions options = fixtures::shapeOfGemma3_1B();
        options.quantization = LLAMA_FTYPE_MOSTLY_Q5_K_M;
        if (!fixtures::writeTinyLlamaModel(path, options)) std::abort();
        return path;
    }();
    return file;
}

// The chunk filter runs once per token: counting its calls counts the tokens a stream handed on.
std::atomic<int> streamTokens = 0;
ChunkFilter::Result countingChunkFilter(std::string_view accumulated, std::string_view userTail, bool caretAfterSpace,
                                        std::int64_t maxWords, std::string_view contextPreamble) {
    ++streamTokens;
    return ChunkFilter::filterChunk(accumulated, userTail, caretAfterSpace, maxWords, contextPreamble);
}

// The same decodes on bare llama.cpp: the longest cached prefix kept, the rest decoded, then greedy tokens.
class BareReplay {
public:
    BareReplay() {
        LlamaBackend::ensureStarted();
        llama_model_params mp = llama_model_default_params();
        mp.n_gpu_layers = 999;
        model_ = llama_model_load_from_file(modelFile().c_str(), mp);
        llama_context_params cp = llama_context_default_params();
        cp.n_ctx = cp.n_batch = ModelRuntime::contextTokens;
        const auto threads = std::int32_t(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN) - 1));
        cp.n_threads = cp.n_threads_batch = threads;
        context_ = llama_init_from_model(model_, cp);
        vocab_ = llama_model_get_vocab(model_);
    }
    ~BareReplay() {
        llama_free(context_);
        llama_model_free(model_);
    }

    void run(const std::string& prompt, int tokens) {
        std::vector<llama_token> ids(prompt.size() + 16);
        ids.resize(std::size_t(llama_tokenize(vocab_, prompt.data(), std::int32_t(prompt.size()), ids.data(),
                                              std::int32_t(ids.size()), true, false)));
        std::size_t kept = std::size_t(std::mismatch(ids.begin(), ids.end(), cached_.begin(), cached_.end()).first - ids.begin());
        if (kept == ids.size()) --kept;  // the last token is decoded again for fresh logits
        llama_memory_seq_rm(llama_get_memory(context_), 0, std::int32_t(kept), -1);
        cached_.assign(ids.begin(), ids.begin() + std::ptrdiff_t(kept));
        llama_decode(context_, llama_batch_get_one(ids.data() + kept, std::int32_t(ids.size() - kept)));
        cached_.insert(cached_.end(), ids.begin() + std::ptrdiff_t(kept), ids.end());
        llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
        llama_sampler_chain_add(chain, llama_sampler_init_greedy());
        for (int i = 0; i < tokens; ++i) {
            llama_token token = llama_sampler_sample(chain, context_, -1);
            llama_decode(context_, llama_batch_get_one(&token, 1));
            cached_.push_back(token);
        }
        llama_sampler_free(chain);
    }

private:
    llama_model* model_ = nullptr;
    llama_context* context_ = nullptr;
    const llama_vocab* vocab_ = nullptr;
    std::vector<llama_token> cached_;
};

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
    PolicyMidWordDecisions policy(environment);
    FakeLanguageRecognizer recognizer;
    GpuGate gate;
    ModelRuntime runtime(std::string(ModelRuntime::defaultCompanionModelId), "gemma-3-1b-q5", main, policy,
                         recognizer, std::make_shared<LlamaSuggestionEngine>(), gate, environment);
    runtime.useChunkJudge(&countingChunkFilter);
    bool loaded = false;
    runtime.loadModel([&] { loaded = true; });
    main.runUntil([&] { return loaded; }, std::chrono::minutes(5));
    BareReplay bare;
    CompletionCache cache;

    for (auto _ : state) {
        std::vector<double> firstChunk;
        double oursSeconds = 0;
        double bareSeconds = 0;
        const auto boundaries = text::graphemeBoundaries(kParagraph);
        for (std::size_t i = 8; i < boundaries.size(); ++i) {
            PredictRequest request;
            request.userTail = request.llmTail = kParagraph.substr(0, boundaries[i]);
            request.maxTokens = 12;
            request.maxWords = 4;
            const std::string prompt =
                LlamaPromptBuilder::buildLlamaPrompt({}, {}, {}, {}, {}, request.llmTail, {}).flattened();

            // Ours: until the first chunk reaches the main thread; the stream stops there.
            CancelToken cancel;
            streamTokens = 0;
            std::optional<SteadyClock::time_point> shown;
            bool done = false;
            const auto start = SteadyClock::now();
            runtime.generate(std::move(request), cache, cancel,
                             [&](const std::string& text) {
                                 if (shown || text.empty()) return;
                                 shown = SteadyClock::now();
                                 cancel.cancel();
                             },
                             [&](std::optional<StreamMetrics>) { done = true; });
            main.runUntil([&] { return done; }, std::chrono::minutes(1));
            const auto end = SteadyClock::now();
            if (shown) firstChunk.push_back(std::chrono::duration<double, std::milli>(*shown - start).count());
            oursSeconds += std::chrono::duration<double>(end - start).count();

            const auto bareStart = SteadyClock::now();
            bare.run(prompt, streamTokens.load());
            bareSeconds += std::chrono::duration<double>(SteadyClock::now() - bareStart).count();
        }
        state.counters["prefixes"] = double(boundaries.size() - 8);
        state.counters["shown"] = double(firstChunk.size());
        state.counters["median_ms"] = percentile(firstChunk, 0.5);
        state.counters["p95_ms"] = percentile(firstChunk, 0.95);
        state.counters["outside_decode_pct"] = oursSeconds > 0 ? 100.0 * (1.0 - bareSeconds / oursSeconds) : 0;
        std::printf("new prefix to first chunk: median %.1f ms, p95 %.1f ms; outside llama.cpp's decode %.1f %% "
                    "(goal: under 5 %%)\n",
                    percentile(firstChunk, 0.5), percentile(firstChunk, 0.95),
                    state.counters["outside_decode_pct"].value);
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
