#pragma once

#include "MurmurelleBase/SerialQueue.h"
#include "MurmurellePlatform/TextRecognizer.h"

#include <atomic>
#include <memory>

namespace murmurelle {

// The text recogniser on Tesseract 5, LSTM engine only.
//
// What the system recogniser calls its accurate level is the only level here: the LSTM engine with
// Tesseract's full page layout analysis (automatic segmentation), which finds lines anywhere in a
// window image. Language correction on reads with the languages' word lists in the LSTM beam search
// (prose comes out as words); off loads the engines without them (`lstm_use_matrix` 0), so the
// characters come out as seen. Language tags map to Tesseract's models by their language subtag
// ("fr-FR" to fra, "en-US" to eng), joined in the order given ("fra+eng").
//
// An engine costs a few hundred milliseconds to load, so one is kept per correction setting and
// reused; it is loaded again only when the languages change. Every recognition runs on the
// recogniser's own queue, with OpenMP held to one thread there: Tesseract's parallel loops
// otherwise spin up threads that, on a two-core machine, make a recognition ten times slower.
//
// Destroying the recogniser stops the recognition under way at its next word (it answers with an
// error) and drops those not begun, so that quitting does not wait for a whole window to be read.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    TesseractTextRecognizer();
    ~TesseractTextRecognizer() override;

    void recognize(PixelImage image, TextRecognitionRequest request, Executor& replyTo, Completion done) override;

    // Tesseract's language code for a tag, or nothing when no model is known for it.
    static std::optional<std::string> tesseractLanguage(std::string_view tag);

private:
    struct Engines;
    std::unique_ptr<Engines> engines_;  // touched only on queue_
    std::atomic<bool> closing_{false};
    SerialQueue queue_;  // last: stops (and finishes its work) before engines_ goes
};

}  // namespace murmurelle
