// One recognition of a 1000x300 chat window through our recogniser (grey conversion, queue hop,
// line and character walk) against the bare Tesseract call on the same image with the same engine
// settings, both held to one OpenMP thread.
#include "MurmurellePlatform/TesseractTextRecognizer.h"

#include "RecognizeNow.h"
#include "Support/TimingReporter.h"
#include "TextImages.h"

#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>

#include <omp.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace murmurelle {
namespace {

const PixelImage& chatWindow() {
    static const PixelImage image = testing::renderTextImage(1000, 300, testing::chatWindowLines()).image;
    return image;
}

void BM_OurRecognizer(benchmark::State& state) {
    TesseractTextRecognizer recognizer;
    const TextRecognitionRequest request{{"fr-FR", "en-US"}, true, false, {}};
    testing::recognizeNow(recognizer, chatWindow(), request);  // loads the engine
    for (auto _ : state) {
        auto result = testing::recognizeNow(recognizer, chatWindow(), request);
        if (result.error || result.lines.empty()) throw std::runtime_error("nothing recognised");
        benchmark::DoNotOptimize(result);
    }
}

void BM_BareTesseract(benchmark::State& state) {
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
    if (api->Init(nullptr, "fra+eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
        throw std::runtime_error("no fra+eng");
    api->SetPageSegMode(tesseract::PSM_AUTO);
    const PixelImage& image = chatWindow();
    const auto once = [&] {
        api->SetImage(image.bgra.data(), image.width, image.height, 4, int(image.bytesPerRow));
        api->SetSourceResolution(96);
        api->Recognize(nullptr);
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        int lines = 0;
        if (it) do {
                delete[] it->GetUTF8Text(tesseract::RIL_TEXTLINE);
                ++lines;
            } while (it->Next(tesseract::RIL_TEXTLINE));
        api->Clear();
        return lines;
    };
    once();
    for (auto _ : state) benchmark::DoNotOptimize(once());
}

BENCHMARK(BM_OurRecognizer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareTesseract)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    return murmurelle::bench::runBenchmarks(argc, argv, [](const murmurelle::bench::TimingReporter& reporter) {
        if (auto ratio = reporter.ratio("BM_OurRecognizer/iterations:5", "BM_BareTesseract/iterations:5"))
            std::printf("our recogniser / bare Tesseract, one 1000x300 window: %.2fx (goal <= 1.1)\n", *ratio);
    });
}
