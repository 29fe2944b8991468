#pragma once

#include "MurmurelleBase/Geometry.h"
#include "MurmurellePlatform/PixelImage.h"
#include "MurmurellePlatform/TextMeasurement.h"

#include <string>
#include <vector>

namespace murmurelle {

// What a window shows, copied out of the desktop so that drawing holds no lock.
struct WindowPicture {
    struct Glyph {
        std::string cluster;  // UTF-8
        Point origin;         // top-left of its cell, relative to the window
    };
    struct Field {
        Rect frame;  // relative to the window
        FontSpec font;
        std::vector<Glyph> glyphs;  // placed by the metric model, so the picture matches the field's bounds
        std::string placeholder;    // drawn in grey when there are no glyphs
    };

    std::string title;
    Size size;
    std::vector<std::string> lines;
    std::vector<Field> fields;
};

// Draws window pictures with FreeType and the DejaVu faces: a title bar, the window's text lines in
// DejaVu Sans, each field's text in DejaVu Sans Mono at the cells the metric model gives it, black on
// white, large enough for text recognition. One point is one pixel; the image is then scaled to the
// size asked. Without the font files the text is left out and the rest is drawn. Any thread.
class WindowRenderer {
public:
    static constexpr double titleBarHeight = 24;
    static constexpr double titlePixelSize = 13;
    static constexpr double linePixelSize = 16;
    static constexpr double lineSpacing = 24;
    static constexpr double contentInset = 10;

    static PixelImage render(const WindowPicture& picture, int widthPixels, int heightPixels);
};

}  // namespace murmurelle
