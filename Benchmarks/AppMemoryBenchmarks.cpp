// The running program's resident memory against a bare llama.cpp process holding the same model and
// context: what the rest of the application (Qt, the windows, the stores, the personal history of
// 2,000 entries, the typing aids) costs on top of the model. Each side runs in a process of its own,
// after the same short generation so that the model's pages the decode touches count on both sides.
//   AppMemoryBenchmarks            both measurements, and the ratio (goal: at most 1.2)
//   AppMemoryBenchmarks --bare|--app|--seed-history <model>   one side, for the first form
#include "Murmurelle/CompositionRoot.h"
#include "Murmurelle/QtEventPump.h"
#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Runtime/ModelRuntime.h"
#include "MurmurelleBase/Processors.h"
#include "MurmurelleLlama/Private/LlamaModel.h"
#include "MurmurelleLog/LogCapture.h"

#include "Fixtures/SeededHistory.h"
#include "Support/BenchmarkModel.h"
#include "Support/SelfProcess.h"

#include <llama.h>

#include <QApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kHistoryEntries = 2000;
constexpr int kGeneratedTokens = 12;
const std::string kText =
    "Bonjour Claire, merci pour ton message de ce matin. Je te confirme que la réunion de jeudi est maintenue "
    "à quinze heures.";

// Resident and peak resident memory of this process, in KiB.
struct Resident {
    long now = 0;
    long peak = 0;
};
Resident residentMemory() {
    Resident resident;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) resident.now = std::stol(line.substr(6));
        if (line.starts_with("VmHWM:")) resident.peak = std::stol(line.substr(6));
    }
    return resident;
}
int report(const Resident& resident) {
    std::printf("%ld %ld\n", resident.now, resident.peak);
    return 0;
}

// The bare process: the model and a context of the program's size, one prompt and a few tokens.
int runBare(const std::string& model) {
    LlamaBackend::ensureStarted();  // loads the CPU back end as the program does
    llama_model_params mp = llama_model_default_params();
    mp.n_gpu_layers = 999;
    llama_model* loaded = llama_model_load_from_file(model.c_str(), mp);
    if (!loaded) return 1;
    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = cp.n_batch = ModelRuntime::contextTokens;
    // The count the program takes before it measured the processors, from those this process may use:
    // one per processor of the machine would spin them all against whatever else runs.
    const std::int32_t threads = LlamaModel::threadCount(std::nullopt, long(availableProcessors()));
    cp.n_threads = cp.n_threads_batch = threads;
    llama_context* context = llama_init_from_model(loaded, cp);
    if (!context) return 1;
    const llama_vocab* vocab = llama_model_get_vocab(loaded);
    const std::string prompt = ModelRuntime::buildSystemPrompt("fr") + kText;
    std::vector<llama_token> ids(prompt.size() + 16);
    ids.resize(std::size_t(llama_tokenize(vocab, prompt.data(), std::int32_t(prompt.size()), ids.data(),
                                          std::int32_t(ids.size()), true, false)));
    llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    llama_sampler_chain_add(chain, llama_sampler_init_greedy());
    llama_decode(context, llama_batch_get_one(ids.data(), std::int32_t(ids.size())));
    for (int i = 0; i < kGeneratedTokens; ++i) {
        llama_token token = llama_sampler_sample(chain, context, -1);
        llama_decode(context, llama_batch_get_one(&token, 1));
    }
    const Resident resident = residentMemory();
    llama_sampler_free(chain);
    llama_free(context);
    llama_model_free(loaded);
    return report(resident);
}

// The history the program will read at start-up.
int seedHistory() {
    const bool seeded = fixtures::seedHistory(Folders(Environment::process()), kHistoryEntries, [](int i) {
        return TypingHistoryEntry{std::chrono::system_clock::now(),
                                  "Réponse " + std::to_string(i) + " à Claire : ",
                                  kText,
                                  std::string("org.example.notes"),
                                  std::nullopt,
                                  EntrySource::accept};
    });
    return seeded ? 0 : 1;
}

// The whole program as the composition root builds it, after its start-up (the history read into the
// personal data), with the suggestion model loaded and one generation done.
int runApp(int argc, char** argv, const std::string& model) {
    ::setenv(std::string(GGUFModelOption::overrideVariable).c_str(), model.c_str(), 1);
    QApplication application(argc, argv);
    LogCapture log;
    auto root = std::make_unique<CompositionRoot>(DesktopBackend::simulated, [] {});
    root->start();
    if (!runQtEventsUntil([&] { return root->app().launched() && log.contains("corpus_prune_v3_done"); }, 5min)) {
        std::fprintf(stderr, "the program did not finish starting\n");
        return 1;
    }
    auto& runtime = root->app().predictor().runtime();
    bool loaded = false;
    runtime.loadModel([&] { loaded = true; });
    if (!runQtEventsUntil([&] { return loaded; }, 5min) || !runtime.canGenerate()) {
        std::fprintf(stderr, "the program did not load %s\n", model.c_str());
        return 1;
    }

    PredictRequest request;
    request.userTail = request.llmTail = kText;
    request.maxTokens = kGeneratedTokens;
    request.maxWords = 4;
    CompletionCache cache;
    CancelToken cancel;
    bool done = false;
    runtime.generate(
        std::move(request), cache, cancel, [](const std::string&) {},
        [&](std::optional<StreamMetrics>) { done = true; });
    if (!runQtEventsUntil([&] { return done; }, 5min)) {
        std::fprintf(stderr, "the generation did not end\n");
        return 1;
    }
    runQtEventsUntil([] { return false; }, 1s);  // the passes and the launch jobs settle
    const Resident resident = residentMemory();
    root.reset();
    return report(resident);
}

// A home of its own for the measured program, so that no developer's settings or history count.
fs::path scratchHome() {
    const fs::path home = fs::temp_directory_path() / ("murmurelle-memory-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "config/Murmurelle");
    std::ofstream(home / "config/Murmurelle/defaults.json")
        << R"({"onboardingDone": true, "personalizationEnabled": true})";
    return home;
}

// Runs this program in one of its single-side forms and reads the two figures it prints.
std::optional<Resident> measure(const std::string& mode, const std::string& model, const fs::path& home) {
    const auto printed = runSelf({"AppMemoryBenchmarks", mode, model}, [&home] {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the history's key in a file of the scratch home
    });
    if (!printed) return std::nullopt;
    const std::string& output = *printed;
    if (mode == "--seed-history") return Resident{};
    Resident resident;
    // The figures are the output's last line: the program's own messages come before them.
    const auto lastLine = output.substr(output.rfind('\n', output.size() - 2) + 1);
    if (std::sscanf(lastLine.c_str(), "%ld %ld", &resident.now, &resident.peak) != 2) return std::nullopt;
    return resident;
}

int compare() {
    const std::string model = benchmarkModelFile().string();
    const fs::path home = scratchHome();
    const auto seeded = measure("--seed-history", model, home);
    const auto bare = measure("--bare", model, home);
    const auto app = measure("--app", model, home);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    if (!seeded || !bare || !app) return 1;
    const double ratio = double(app->now) / double(bare->now);
    std::printf("resident memory, Gemma 3 1B-shaped model (Q5_K_M), %u-token context, one generation:\n",
                ModelRuntime::contextTokens);
    std::printf("  bare llama.cpp process : %7.1f MiB (peak %7.1f MiB)\n", double(bare->now) / 1024,
                double(bare->peak) / 1024);
    std::printf("  murmurelle, %d-entry history : %7.1f MiB (peak %7.1f MiB)\n", kHistoryEntries,
                double(app->now) / 1024, double(app->peak) / 1024);
    std::printf("  ratio %.2f (goal: at most 1.2)\n", ratio);
    return 0;
}

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "--bare") return murmurelle::runBare(arguments[1]);
    if (arguments.size() == 2 && arguments[0] == "--seed-history") return murmurelle::seedHistory();
    if (arguments.size() == 2 && arguments[0] == "--app") return murmurelle::runApp(argc, argv, arguments[1]);
    return murmurelle::compare();
}
