#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/UniqueFunction.h"
#include "MurmurellePlatform/PixelImage.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace murmurelle {

// Every rectangle of recognition is normalised to the image it was given: x and y run from 0 to 1
// across its width and height, the origin is the bottom-left corner and y grows upwards. A higher
// line has a larger y.

// One character of a candidate: the bytes [begin, end) of the candidate's UTF-8 text, and its box.
struct RecognizedCharacter {
    std::size_t begin = 0;
    std::size_t end = 0;
    Rect boundingBox;

    bool operator==(const RecognizedCharacter&) const = default;
};

struct RecognizedCandidate {
    std::string text;
    float confidence = 0;  // 0 to 1
    // Filled only when the request asked for character boxes; a character the recogniser could not
    // place has no entry, so a range of the text may have no box.
    std::vector<RecognizedCharacter> characters;

    bool operator==(const RecognizedCandidate&) const = default;
};

// One recognised line of text, its candidates best first.
struct RecognizedLine {
    Rect boundingBox;
    std::vector<RecognizedCandidate> candidates;

    const RecognizedCandidate* best() const { return candidates.empty() ? nullptr : &candidates.front(); }
    bool operator==(const RecognizedLine&) const = default;
};

struct TextRecognitionRequest {
    // Language tags in order of preference ("fr-FR", "en-US"); tags the recogniser has no model for
    // are skipped.
    std::vector<std::string> languages;
    // On: words are read against the languages' dictionaries, as prose. Off: characters stay as
    // seen, for aligning them with a known text.
    bool usesLanguageCorrection = true;
    bool wantsCharacterBoxes = false;
    // Only these parts of the image are read; none reads the whole image. Boxes stay normalised to
    // the whole image.
    std::vector<Rect> regions;
};

struct TextRecognitionResult {
    std::vector<RecognizedLine> lines;
    // Set when recognition could not run at all (no language model, unreadable image).
    std::optional<std::string> error;
};

// The system's text recogniser. Recognitions run one at a time on the recogniser's own queue; the
// result is posted to `replyTo`.
class TextRecognizer {
public:
    using Completion = UniqueFunction<void(TextRecognitionResult)>;

    virtual ~TextRecognizer() = default;
    virtual void recognize(PixelImage image, TextRecognitionRequest request, Executor& replyTo, Completion done) = 0;
};

}  // namespace murmurelle
