// One recognition of a 1000x450 chat window of 16 French lines through our recogniser (grey conversion,
// the page layout chosen for the image, queue hop, line and character walk) against the bare Tesseract
// call on the same image with the same engine, told the page is one block of text, both held to one
// OpenMP thread: the time of each and the share of characters each reads wrong.
#include "MurmurellePlatform/TesseractTextRecognizer.h"

#include "RecognizeNow.h"
#include "Support/TimingReporter.h"
#include "TextImages.h"

#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace murmurelle {
namespace {

// Draws a fixed set of French lines into one image, has two recognisers read it, and scores both
// readings against the same lines by edit distance. Each benchmark leaves its error rate in a
// function static, which main reads once the runs are over, next to the ratio of the times.
// Scoring is kept out of the timed part.
const std::vector<std::string>& frenchLines() {
    static const std::vector<std::string> lines = {
        "Support — Conversation n° 4521",
        "Votre colis est parti lundi de Lyon.",
        "Il arrivera sous trois jours ouvrés.",
        "Bonjour, ma commande n'est pas arrivée.",
        "Pouvez-vous vérifier où elle en est ?",
        "Merci d'avance, Hélène",
        "Je regarde ça tout de suite.",
        "Le transporteur indique un retard à Mâcon.",
        "Elle devrait être livrée jeudi matin.",
        "Très bien, je serai chez moi toute la journée.",
        "Pensez à vérifier la boîte aux lettres.",
        "D'accord, et si personne ne répond ?",
        "Le livreur laissera un avis de passage.",
        "Vous pourrez retirer le colis au relais.",
        "Parfait, merci beaucoup pour votre aide.",
        "Bonne fin de journée à vous aussi !",
    };
    return lines;
}

const PixelImage& chatWindow() {
    static const PixelImage image = [] {
        std::vector<testing::TextLine> lines;
        // Baselines run from 30 in steps of 26, so the sixteenth line sits at 30 + 15 * 26 = 420,
        // inside the height of 450. More lines need a taller image.
        int baseline = 30;
        for (const std::string& text : frenchLines()) {
            lines.push_back({text, 20, baseline, 20});
            baseline += 26;
        }
        return testing::renderTextImage(1000, 450, lines).image;
    }();
    return image;
}

// Levenshtein distance over code points, the recognised text against the drawn one.
std::size_t editDistance(const std::u32string& a, const std::u32string& b) {
    // One row stands in for the full table: when pass i starts, row[j] is the distance between the
    // first i - 1 characters of a and the first j of b.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, because the next column needs it as its diagonal.
            const std::size_t above = row[j];
            // The cheapest of dropping a character of a, adding one of b, or pairing the two,
            // which is free when they are equal. For "ab" against "b" the row goes from 0 1 to 1 1
            // to 2 1, so the distance is 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Expects valid UTF-8, as it checks no byte patterns. Comparing code points makes an "é" read as
// "e" one error, where bytes would count two.
std::u32string codePoints(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves just the payload bits of the lead byte. For "é", bytes C3 A9, the mask
        // is 1F and gives 3; adding the six bits 29 makes E9.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

// The share of the drawn characters read wrong, line breaks and spaces as read collapsed to one.
double characterErrorRate(const std::vector<std::string>& read) {
    // Both sides go through this, so a line split at a space, or a reader that ends its lines with
    // a newline, costs no errors.
    const auto joined = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            for (const char c : line) {
                if ((c == ' ' || c == '\n') && (text.empty() || text.back() == ' ')) continue;
                text.push_back(c == '\n' ? ' ' : c);
            }
            if (!text.empty() && text.back() != ' ') text.push_back(' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return codePoints(text);
    };
    const std::u32string expected = joined(frenchLines());
    // Divided by the drawn length, so a reading with many extra characters can exceed 1.
    return double(editDistance(joined(read), expected)) / double(expected.size());
}

// Stays at -1 until the benchmark has run, which is how main tells a missing figure from a perfect
// score of 0.
double& ourErrorRate() {
    static double rate = -1;
    return rate;
}
double& bareErrorRate() {
    static double rate = -1;
    return rate;
}

void BM_OurRecognizer(benchmark::State& state) {
    TesseractTextRecognizer recognizer;
    const TextRecognitionRequest request{{"fr-FR", "en-US"}, true, false, {}};
    // This untimed call also draws the image, on the first use of chatWindow().
    testing::recognizeNow(recognizer, chatWindow(), request);  // loads the engine
    for (auto _ : state) {
        auto result = testing::recognizeNow(recognizer, chatWindow(), request);
        // An empty reading would otherwise pass for a very fast one.
        if (result.error || result.lines.empty()) throw std::runtime_error("nothing recognised");
        state.PauseTiming();
        std::vector<std::string> read;
        // Takes the first candidate of each line, so every line must carry at least one.
        for (const auto& line : result.lines) read.push_back(line.candidates.front().text);
        ourErrorRate() = characterErrorRate(read);
        state.ResumeTiming();
        benchmark::DoNotOptimize(result);
    }
}

void BM_BareTesseract(benchmark::State& state) {
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Names and values pair up by position. Passing them to Init sends Tesseract's messages to
    // /dev/null from loading onwards.
    std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
    if (api->Init(nullptr, "fra+eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
        throw std::runtime_error("no fra+eng");
    api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    const PixelImage& image = chatWindow();
    const auto once = [&] {
        api->SetImage(image.bgra.data(), image.width, image.height, 4, int(image.bytesPerRow));
        // Applies to the image already set, so it has to follow SetImage.
        api->SetSourceResolution(96);
        api->Recognize(nullptr);
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        std::vector<std::string> read;
        // The iterator starts on the first line, so the text is read before Next moves on. A null
        // iterator leaves the reading empty.
        if (it) do {
                char* text = it->GetUTF8Text(tesseract::RIL_TEXTLINE);
                read.emplace_back(text ? text : "");
                // GetUTF8Text hands over an array that the caller must free; the text has been
                // copied by then, and delete[] accepts null.
                delete[] text;
            } while (it->Next(tesseract::RIL_TEXTLINE));
        api->Clear();
        return read;
    };
    // One untimed pass first, as in BM_OurRecognizer, so both loops start with a used engine.
    once();
    for (auto _ : state) {
        auto read = once();
        state.PauseTiming();
        bareErrorRate() = characterErrorRate(read);
        state.ResumeTiming();
        benchmark::DoNotOptimize(read);
    }
}

// A fixed iteration count adds "/iterations:5" to the reported name, so changing the count means
// changing the names main looks up.
BENCHMARK(BM_OurRecognizer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareTesseract)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace murmurelle

int main(int argc, char** argv) {
    return murmurelle::bench::runBenchmarks(argc, argv, [](const murmurelle::bench::TimingReporter& reporter) {
        if (auto ratio = reporter.ratio("BM_OurRecognizer/iterations:5", "BM_BareTesseract/iterations:5"))
            std::printf(
                "our recogniser / bare Tesseract (one block), 16 French lines in a 1000x450 window: "
                "time %.2fx (goal <= 1.1)\n",
                *ratio);
        const double ours = murmurelle::ourErrorRate();
        const double bare = murmurelle::bareErrorRate();
        // Needs both rates, so nothing is printed when a filter left one benchmark out.
        if (ours >= 0 && bare >= 0) {
            std::printf("character error rate: ours %.2f %%, bare %.2f %%", 100 * ours, 100 * bare);
            // A perfect bare reading would mean dividing by zero. With rates of 0.012 and 0.015
            // this prints 0.80x, and the goal is met; equal rates meet it too.
            if (bare > 0) std::printf(" (%.2fx)", ours / bare);
            std::printf(" (goal: at or under bare's %s)\n", ours <= bare ? "met" : "NOT MET");
        }
    });
}
