#include "MurmurellePlatform/TesseractTextRecognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace murmurelle {
namespace {

struct EngineKey {
    std::string languages;  // "fra+eng"
    bool correction = true;
};

// Luminance in 8 bits: Tesseract reads grey levels, and handing it BGRA would have it take the
// bytes for RGBA.
std::vector<std::uint8_t> toGrey(const PixelImage& image) {
    std::vector<std::uint8_t> grey(std::size_t(image.width) * std::size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            grey[std::size_t(y) * std::size_t(image.width) + std::size_t(x)] =
                std::uint8_t((p[0] * 29u + p[1] * 150u + p[2] * 77u) >> 8);
        }
    }
    return grey;
}

// Pixels, origin top left, to the normalised bottom-left space.
Rect normalised(int left, int top, int right, int bottom, int width, int height) {
    const double w = width, h = height;
    return {left / w, 1.0 - bottom / h, (right - left) / w, (bottom - top) / h};
}

struct PixelRect {
    int left = 0, top = 0, width = 0, height = 0;
};

std::optional<PixelRect> pixelRegion(const Rect& region, int width, int height) {
    const auto clampTo = [](double v, int limit) { return std::clamp(int(std::lround(v)), 0, limit); };
    const int left = clampTo(region.minX() * width, width);
    const int right = clampTo(region.maxX() * width, width);
    const int top = clampTo((1.0 - region.maxY()) * height, height);
    const int bottom = clampTo((1.0 - region.minY()) * height, height);
    if (right <= left || bottom <= top) return std::nullopt;
    return PixelRect{left, top, right - left, bottom - top};
}

// The page layout Tesseract is told for one region, from where its ink lies. Plain text, bands of
// ink of about one height one under the other, is one block of text, or one line when there is one
// band; anything else (columns, a box, a rule, a picture) gets the automatic layout, which works out
// where the text is. That one costs about twice the time on plain text and reads it worse (it cuts
// lines into blocks of their own).
tesseract::PageSegMode segmentationFor(const std::vector<std::uint8_t>& grey, int imageWidth, const PixelRect& r) {
    // The background is the commonest grey; ink is what stands well apart from it.
    std::array<std::size_t, 256> histogram{};
    for (int y = r.top; y < r.top + r.height; ++y)
        for (int x = r.left; x < r.left + r.width; ++x)
            ++histogram[grey[std::size_t(y) * std::size_t(imageWidth) + std::size_t(x)]];
    const int background = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    std::vector<int> inkInColumn(std::size_t(r.width), 0);
    std::vector<bool> inkInRow(std::size_t(r.height), false);
    for (int y = 0; y < r.height; ++y) {
        const std::uint8_t* row = grey.data() + std::size_t(r.top + y) * std::size_t(imageWidth) + std::size_t(r.left);
        for (int x = 0; x < r.width; ++x) {
            if (std::abs(int(row[x]) - background) <= 64) continue;
            ++inkInColumn[std::size_t(x)];
            inkInRow[std::size_t(y)] = true;
        }
    }
    // A line drawn down the image (a frame, a box, a divider) is no text.
    if (r.height > 40 &&
        std::any_of(inkInColumn.begin(), inkInColumn.end(), [&](int ink) { return 10 * ink >= 9 * r.height; }))
        return tesseract::PSM_AUTO;
    // Bands of rows with ink, apart by at least two rows without; a band has the height of its ink.
    std::vector<int> bands;
    int emptyRun = 2;
    for (const bool ink : inkInRow) {
        if (ink && emptyRun >= 2) bands.push_back(0);
        if (ink) bands.back() += 1 + (emptyRun < 2 ? emptyRun : 0);
        emptyRun = ink ? 0 : emptyRun + 1;
    }
    if (bands.empty()) return tesseract::PSM_SINGLE_BLOCK;
    std::vector<int> heights = bands;
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
    const int typical = heights[heights.size() / 2];
    const bool likeLines = typical >= 6 && std::all_of(bands.begin(), bands.end(), [typical](int height) {
                               return 2 * height >= typical && 2 * height <= 3 * typical;
                           });
    if (!likeLines) return tesseract::PSM_AUTO;
    // A gutter: a run of columns without ink, wider than a word's space, with ink on both sides.
    const int gutter = std::max(24, r.width / 30);
    const auto inked = [](int ink) { return ink > 0; };
    const auto first = std::find_if(inkInColumn.begin(), inkInColumn.end(), inked);
    const auto last = std::find_if(inkInColumn.rbegin(), inkInColumn.rend(), inked).base();
    int run = 0;
    for (auto it = first; it < last; ++it) {
        run = *it > 0 ? 0 : run + 1;
        if (run >= gutter) return tesseract::PSM_AUTO;
    }
    return bands.size() == 1 ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK;
}

std::string takeText(char* text) {
    std::string s = text ? text : "";
    delete[] text;
    return s;
}

// Reads what the engine recognised, line by line; with `characters`, each symbol's box and its byte
// range in the line's text, which is built here from the symbols so that the ranges are exact.
void collectLines(tesseract::TessBaseAPI& api, bool characters, int width, int height,
                  std::vector<RecognizedLine>& lines) {
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return;
    using tesseract::RIL_SYMBOL;
    using tesseract::RIL_TEXTLINE;
    using tesseract::RIL_WORD;
    RecognizedLine* line = nullptr;
    do {
        if (it->Empty(RIL_SYMBOL)) continue;
        if (it->IsAtBeginningOf(RIL_TEXTLINE) || !line) {
            int l = 0, t = 0, r = 0, b = 0;
            if (!it->BoundingBox(RIL_TEXTLINE, &l, &t, &r, &b)) {
                line = nullptr;  // a line without a place: its symbols are left out, not added to the last
                continue;
            }
            lines.push_back({normalised(l, t, r, b, width, height),
                             {RecognizedCandidate{{}, it->Confidence(RIL_TEXTLINE) / 100.0f, {}}}});
            line = &lines.back();
        }
        RecognizedCandidate& candidate = line->candidates.front();
        if (it->IsAtBeginningOf(RIL_WORD) && !candidate.text.empty()) candidate.text += ' ';
        const std::size_t begin = candidate.text.size();
        candidate.text += takeText(it->GetUTF8Text(RIL_SYMBOL));
        int l = 0, t = 0, r = 0, b = 0;
        if (characters && candidate.text.size() > begin && it->BoundingBox(RIL_SYMBOL, &l, &t, &r, &b))
            candidate.characters.push_back({begin, candidate.text.size(), normalised(l, t, r, b, width, height)});
    } while (it->Next(RIL_SYMBOL));
    std::erase_if(lines, [](const RecognizedLine& l) { return l.candidates.front().text.empty(); });
}

}  // namespace

struct TesseractTextRecognizer::Engines {
    struct Loaded {
        EngineKey key;
        std::unique_ptr<tesseract::TessBaseAPI> api;
    };
    std::array<std::optional<Loaded>, 2> byCorrection;  // [0] off, [1] on

    // Whether each language's model is installed, as learnt from trying it alone.
    std::map<std::string, bool> installed;

    static std::unique_ptr<tesseract::TessBaseAPI> load(const std::string& languages, bool correction) {
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        std::vector<std::string> names{"debug_file"};
        std::vector<std::string> values{"/dev/null"};
        if (!correction) {
            names.push_back("lstm_use_matrix");
            values.push_back("0");
        }
        if (api->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
            return nullptr;
        api->SetPageSegMode(tesseract::PSM_AUTO);
        return api;
    }

    // The languages of `joined` ("fra+spa") whose model loads: a missing one fails the whole set.
    std::string installedOf(const std::string& joined) {
        std::string kept;
        for (std::size_t start = 0; start < joined.size();) {
            const std::size_t end = std::min(joined.find('+', start), joined.size());
            const std::string code = joined.substr(start, end - start);
            start = end + 1;
            auto found = installed.find(code);
            if (found == installed.end()) found = installed.emplace(code, load(code, false) != nullptr).first;
            if (!found->second) continue;
            if (!kept.empty()) kept += '+';
            kept += code;
        }
        return kept;
    }

    tesseract::TessBaseAPI* engine(const EngineKey& key, std::string& error) {
        auto& slot = byCorrection[key.correction ? 1 : 0];
        if (slot && slot->key.languages == key.languages) return slot->api.get();
        slot.reset();
        auto api = load(key.languages, key.correction);
        if (!api) {
            // Some language asked for has no model installed: the others still read.
            const std::string available = installedOf(key.languages);
            if (!available.empty() && available != key.languages) api = load(available, key.correction);
        }
        if (!api) {
            error = "no recognition model for " + key.languages;
            return nullptr;
        }
        // Kept under the languages asked for, so the next request for them finds it at once.
        slot = Loaded{key, std::move(api)};
        return slot->api.get();
    }
};

TesseractTextRecognizer::TesseractTextRecognizer()
    : engines_(std::make_unique<Engines>()), queue_("murmurelle.context.ocr") {
    // OpenMP read its environment when it was loaded, before the program started: the calls on the queue
    // hold the recognition thread to one thread whatever the environment said. (Setting the environment
    // here would race the other threads that read it.)
    queue_.post([] {
        omp_set_num_threads(1);
        omp_set_max_active_levels(0);
    });
}

TesseractTextRecognizer::~TesseractTextRecognizer() {
    closing_ = true;
    queue_.stopAndJoin();
}

std::optional<std::string> TesseractTextRecognizer::tesseractLanguage(std::string_view tag) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> codes{{
        {"fr", "fra"},
        {"en", "eng"},
        {"de", "deu"},
        {"es", "spa"},
        {"it", "ita"},
        {"ja", "jpn"},
        {"pt", "por"},
        {"nl", "nld"},
    }};
    const std::string_view language = tag.substr(0, tag.find_first_of("-_"));
    for (const auto& [subtag, code] : codes)
        if (subtag == language) return std::string(code);
    return std::nullopt;
}

void TesseractTextRecognizer::recognize(PixelImage image, TextRecognitionRequest request, Executor& replyTo,
                                        Completion done) {
    queue_.post(
        [this, image = std::move(image), request = std::move(request), &replyTo, done = std::move(done)]() mutable {
            TextRecognitionResult result;
            EngineKey key{{}, request.usesLanguageCorrection};
            for (const auto& tag : request.languages) {
                const auto code = tesseractLanguage(tag);
                if (!code || key.languages.find(*code) != std::string::npos) continue;
                if (!key.languages.empty()) key.languages += '+';
                key.languages += *code;
            }
            std::string error;
            tesseract::TessBaseAPI* api = nullptr;
            if (closing_)
                error = "the recogniser is closing";
            else if (key.languages.empty())
                error = "no recognition language";
            else if (image.isEmpty() || image.bytesPerRow < std::size_t(image.width) * 4)
                error = "unreadable image";
            else
                api = engines_->engine(key, error);
            if (!api) {
                result.error = error;
            } else {
                const auto grey = toGrey(image);
                api->SetImage(grey.data(), image.width, image.height, 1, image.width);
                api->SetSourceResolution(96);  // a screen; without it Tesseract guesses and warns
                std::vector<PixelRect> regions;
                if (request.regions.empty()) regions.push_back({0, 0, image.width, image.height});
                for (const auto& region : request.regions)
                    if (auto r = pixelRegion(region, image.width, image.height)) regions.push_back(*r);
                // Asked between words: a recogniser that is closing stops where it is.
                tesseract::ETEXT_DESC monitor;
                monitor.cancel = [](void* closing, int) { return static_cast<std::atomic<bool>*>(closing)->load(); };
                monitor.cancel_this = &closing_;
                for (const auto& r : regions) {
                    api->SetPageSegMode(segmentationFor(grey, image.width, r));
                    api->SetRectangle(r.left, r.top, r.width, r.height);
                    if (api->Recognize(&monitor) != 0 || closing_) {
                        result.error = "recognition failed";
                        result.lines.clear();
                        break;
                    }
                    collectLines(*api, request.wantsCharacterBoxes, image.width, image.height, result.lines);
                }
                api->Clear();
            }
            replyTo.post([result = std::move(result), done = std::move(done)]() mutable { done(std::move(result)); });
        });
}

}  // namespace murmurelle
