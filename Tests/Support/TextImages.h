#pragma once

#include "MurmurelleBase/Geometry.h"
#include "MurmurellePlatform/PixelImage.h"

#include <string>
#include <vector>

namespace murmurelle::testing {

// Window images with text drawn in DejaVu Sans, for recognition tests: dark text on a light
// background, as a chat window shows it.
struct TextLine {
    std::string text;  // UTF-8
    int x = 0;         // left edge of the pen, pixels from the left
    int baseline = 0;  // pixels from the top
    int pixelSize = 20;
};

struct RenderedLine {
    // Ink box of each drawn line, in pixels from the top left; and in the recogniser's normalised
    // bottom-left space.
    Rect pixels;
    Rect normalised;
    // Pen advance box of each character (grapheme here: the lines are precomposed), pixels.
    std::vector<Rect> characters;
};

struct TextImage {
    PixelImage image;
    std::vector<RenderedLine> lines;
};

TextImage renderTextImage(int width, int height, const std::vector<TextLine>& lines);

// A 1000x300 chat window: a title bar, an older message (two lines), the latest one (three lines,
// ending 60 pixels above the bottom) and the user's draft in the reply field, the bottom 60 pixels.
std::vector<TextLine> chatWindowLines();

// Writes the image as a PNG into the build folder's `test-images`, for looking at it.
void writeImage(const PixelImage& image, const std::string& name);

}  // namespace murmurelle::testing
