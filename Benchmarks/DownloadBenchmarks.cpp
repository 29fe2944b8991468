// A model file of about 16 MiB fetched from a server on this machine: through the download manager (curl
// session on its thread, progress posted to the main thread, the GGUF check and the rename) and, side by
// side, one bare curl transfer into a file, so the cost of what the manager adds reads as a ratio.
#include "Murmurelle/Runtime/ModelDownloadManager.h"

#include "Fixtures/TinyModel.h"
#include "LoopbackHttpServer.h"

#include "MurmurelleBase/ManualExecutor.h"
#include "MurmurellePlatform/CurlDownloadSession.h"

#include "Support/TimingReporter.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;

fs::path folder() {
    static const fs::path path = [] {
        const fs::path p = fs::temp_directory_path() / ("murmurelle-bench-" + std::to_string(::getpid())) / "models";
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    return path;
}

// A model the manager accepts: it checks what it fetched as llama.cpp would read it, so a body of filler
// bytes behind the magic would time a refusal. Random weights of a shape that makes about 16 MiB,
// written in a moment.
const std::string& modelBytes() {
    static const std::string bytes = [] {
        const fs::path file = folder().parent_path() / "served.gguf";
        fixtures::TinyModelOptions options;
        options.embeddingWidth = 384;
        options.feedForwardWidth = 1536;
        if (!fixtures::writeTinyLlamaModel(file, options)) std::abort();
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

testing::LoopbackHttpServer& server() {
    static testing::LoopbackHttpServer instance;
    static const bool routed = [] {
        instance.route("/model.gguf", testing::HttpReply{.body = modelBytes()});
        return true;
    }();
    (void)routed;
    return instance;
}

std::size_t writeToFd(char* data, std::size_t size, std::size_t count, void* user) {
    const int fd = *static_cast<int*>(user);
    return ::write(fd, data, size * count) == static_cast<ssize_t>(size * count) ? size * count : 0;
}

void BM_BareCurlTransfer(benchmark::State& state) {
    const std::string url = server().url("/model.gguf");
    const fs::path target = folder() / "bare.gguf";
    for (auto _ : state) {
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeToFd);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &fd);
        const bool transferred = curl_easy_perform(easy) == CURLE_OK;
        curl_easy_cleanup(easy);
        ::close(fd);
        // Timing may not be paused once a run is marked failed: the run ends here, reported as failed.
        if (!transferred) {
            state.SkipWithError("transfer failed");
            break;
        }
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * modelBytes().size()));
}

void BM_ManagerDownload(benchmark::State& state) {
    FakeClock clock;
    ManualExecutor main(clock);
    ModelDownloadManager manager(main, std::make_unique<CurlDownloadSession>(), folder());
    const DownloadableModel model{"ghost-bench", "Bench", "managed.gguf", server().url("/model.gguf"), 64};
    std::size_t statusChanges = 0;
    const Subscription subscription = manager.observe([&](const ModelDownloadManager::StatusMap&) { ++statusChanges; });
    for (auto _ : state) {
        manager.download(model);
        main.runUntil([&] { return !manager.isDownloading(model.filename); }, std::chrono::seconds(60));
        if (manager.status(model) != ModelDownloadManager::Status::ready()) {
            state.SkipWithError("download failed");
            break;
        }
        state.PauseTiming();
        fs::remove(folder() / model.filename);
        manager.refresh({model});
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * modelBytes().size()));
    state.counters["status_changes"] = static_cast<double>(statusChanges) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_BareCurlTransfer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ManagerDownload)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int rc = murmurelle::bench::runBenchmarks(argc, argv, [](const murmurelle::bench::TimingReporter& reporter) {
        if (auto ratio = reporter.ratio("BM_ManagerDownload/iterations:5", "BM_BareCurlTransfer/iterations:5"))
            std::printf("download manager / bare curl transfer: %.2fx for %.1f MiB\n", *ratio,
                        double(murmurelle::modelBytes().size()) / double(1u << 20));
    });
    std::error_code ignored;
    std::filesystem::remove_all(murmurelle::folder().parent_path(), ignored);
    return rc;
}
