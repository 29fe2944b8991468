/*
 * Paints a window picture into a BGRA canvas at one pixel per point, then resamples it to the
 * requested size. Text goes from UTF-8 to code points, each rendered by FreeType into the face's
 * glyph slot and blended onto the canvas as coverage. The two faces are shared by the whole
 * process, and their current pixel size and glyph slot are mutable state, so render holds the
 * Faces mutex from the first size change to the last glyph. Scaling needs no face and runs after
 * the lock is released.
 */
#include "MurmurelleSimulatedDesktop/WindowRenderer.h"

#include "MurmurelleBase/Text.h"
#include "MurmurelleSimulatedDesktop/SimulatedTextMetrics.h"
#include "MurmurelleSimulatedDesktop/TextFieldModel.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <mutex>

namespace murmurelle {
namespace {

constexpr const char* sansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* monoPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The members follow the byte order of the image's pixels. The constants below are all greys, so a
// swapped order would first show with a real colour.
struct Colour {
    std::uint8_t b, g, r;
};
constexpr Colour white{255, 255, 255};
constexpr Colour black{0, 0, 0};
constexpr Colour titleBar{232, 232, 232};
constexpr Colour border{176, 176, 176};
constexpr Colour placeholderGrey{140, 140, 140};

class Canvas {
public:
    Canvas(int width, int height) {
        image_.width = width;
        image_.height = height;
        image_.bytesPerRow = std::size_t(width) * 4;
        // Filling every byte with 255 makes the background opaque white.
        image_.bgra.assign(image_.bytesPerRow * std::size_t(height), 255);
    }

    void fill(const Rect& r, Colour c) {
        // Rounds outward and clips to the image, so a partly covered pixel is painted in full: x
        // from 10.2 to 13.7 fills columns 10 to 13.
        const int x0 = std::max(0, int(std::floor(r.minX()))), x1 = std::min(image_.width, int(std::ceil(r.maxX())));
        const int y0 = std::max(0, int(std::floor(r.minY()))), y1 = std::min(image_.height, int(std::ceil(r.maxY())));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, c, 255);
    }
    void frame(const Rect& r, Colour c) {
        fill({r.x, r.y, r.width, 1}, c);
        fill({r.x, r.maxY() - 1, r.width, 1}, c);
        fill({r.x, r.y, 1, r.height}, c);
        fill({r.maxX() - 1, r.y, 1, r.height}, c);
    }
    // Blends `coverage` (0-255) of colour `c` over the pixel.
    void set(int x, int y, Colour c, int coverage) {
        // Glyphs may run past the canvas, since text is not wrapped or measured before it is
        // drawn; this test clips them.
        if (x < 0 || y < 0 || x >= image_.width || y >= image_.height || coverage <= 0) return;
        auto* p = image_.bgra.data() + std::size_t(y) * image_.bytesPerRow + std::size_t(x) * 4;
        const auto mix = [coverage](std::uint8_t under, std::uint8_t over) {
            // Coverage 255 replaces the pixel and 128 of black over white gives 255 * 127 / 255 =
            // 127. The products are computed as int, so they don't overflow a byte.
            return std::uint8_t((under * (255 - coverage) + over * coverage) / 255);
        };
        p[0] = mix(p[0], c.b);
        p[1] = mix(p[1], c.g);
        p[2] = mix(p[2], c.r);
        p[3] = 255;
    }
    PixelImage& image() { return image_; }

private:
    PixelImage image_;
};

// FreeType faces are not thread-safe: one lock around every use.
class Faces {
public:
    static Faces& shared() {
        static Faces faces;
        return faces;
    }
    std::mutex mutex;
    FT_Face sans = nullptr;
    FT_Face mono = nullptr;

private:
    Faces() {
        // After a failure here or below the face stays null, which drawLine and render check
        // before using it.
        if (FT_Init_FreeType(&library_) != 0) return;
        if (FT_New_Face(library_, sansPath, 0, &sans) != 0) sans = nullptr;
        if (FT_New_Face(library_, monoPath, 0, &mono) != 0) mono = nullptr;
    }
    FT_Library library_ = nullptr;
};

// Draws one code point with its pen at (x, baseline); returns its advance in pixels.
double drawCodePoint(Canvas& canvas, FT_Face face, char32_t codePoint, double x, double baseline, Colour colour) {
    // The caller must hold the Faces mutex and have set the face's pixel size. A code point that
    // fails to load draws nothing and moves the pen by 0.
    if (FT_Load_Char(face, codePoint, FT_LOAD_RENDER) != 0) return 0;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int left = int(std::lround(x)) + slot->bitmap_left;
    // bitmap_top counts upward from the baseline while canvas rows grow downward: a baseline at 20
    // and a bitmap_top of 9 put the first row at 11.
    const int top = int(std::lround(baseline)) - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row)
        for (unsigned column = 0; column < bitmap.width; ++column)
            canvas.set(left + int(column), top + int(row), colour,
                       bitmap.buffer[row * unsigned(bitmap.pitch) + column]);
    // FreeType gives the advance in 64ths of a pixel, so 640 means 10 pixels.
    return double(slot->advance.x) / 64.0;
}

std::u32string codePoints(const std::string& utf8) {
    std::u32string result;
    const std::u16string units = text::toUtf16(utf8);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The size
        // test keeps ++i inside the string when a high half comes last.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        result.push_back(c);
    }
    return result;
}

void drawLine(Canvas& canvas, FT_Face face, double pixelSize, const std::string& text, double x, double top,
              Colour colour) {
    if (!face) return;
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::lround(pixelSize)));
    // The ascender is scaled to the current pixel size, so it must be read after
    // FT_Set_Pixel_Sizes.
    const double baseline = top + double(face->size->metrics.ascender) / 64.0;
    for (const char32_t c : codePoints(text)) x += drawCodePoint(canvas, face, c, x, baseline, colour);
}

PixelImage scaled(PixelImage source, int width, int height) {
    if (source.width == width && source.height == height) return source;
    PixelImage target;
    target.width = width;
    target.height = height;
    target.bytesPerRow = std::size_t(width) * 4;
    target.bgra.resize(target.bytesPerRow * std::size_t(height));
    // Each target pixel averages the source pixels it covers, so text stays legible when shrunk.
    const double sx = double(source.width) / width, sy = double(source.height) / height;
    for (int y = 0; y < height; ++y) {
        // Going from 300 rows to 200, sy is 1.5: target row 0 averages source rows 0 and 1, and
        // row 1 averages rows 1 and 2. When enlarging, y0 + 1 ensures at least one source row, so
        // `count` is not zero.
        const int y0 = int(y * sy), y1 = std::max(y0 + 1, std::min(source.height, int(std::ceil((y + 1) * sy))));
        for (int x = 0; x < width; ++x) {
            const int x0 = int(x * sx), x1 = std::max(x0 + 1, std::min(source.width, int(std::ceil((x + 1) * sx))));
            unsigned sums[4] = {0, 0, 0, 0};
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx)
                    for (int k = 0; k < 4; ++k) sums[k] += source.pixel(xx, yy)[k];
            const unsigned count = unsigned((y1 - y0) * (x1 - x0));
            auto* p = target.bgra.data() + std::size_t(y) * target.bytesPerRow + std::size_t(x) * 4;
            for (int k = 0; k < 4; ++k) p[k] = std::uint8_t(sums[k] / count);
        }
    }
    return target;
}

}  // namespace

PixelImage WindowRenderer::render(const WindowPicture& picture, int widthPixels, int heightPixels) {
    // A side of at least one pixel keeps the canvas from being empty and the ratios in scaled
    // above zero.
    const int width = std::max(1, int(std::lround(picture.size.width)));
    const int height = std::max(1, int(std::lround(picture.size.height)));
    Canvas canvas(width, height);
    canvas.fill({0, 0, double(width), titleBarHeight}, titleBar);
    // Drawn after the title bar, which would otherwise cover the border's top and sides there.
    canvas.frame({0, 0, double(width), double(height)}, border);

    auto& faces = Faces::shared();
    {
        std::lock_guard lock(faces.mutex);
        // Centres a line taken as 1.2 times the text size: (24 - 15.6) / 2 puts its top at 4.2.
        drawLine(canvas, faces.sans, titlePixelSize, picture.title, contentInset,
                 (titleBarHeight - titlePixelSize * 1.2) / 2, black);
        // The first line's top is at 24 + 10 = 34, the next at 58. Fields are painted afterwards
        // and cover any line they overlap.
        double top = titleBarHeight + contentInset;
        for (const auto& line : picture.lines) {
            drawLine(canvas, faces.sans, linePixelSize, line, contentInset, top, black);
            top += lineSpacing;
        }
        for (const auto& field : picture.fields) {
            canvas.fill(field.frame, white);
            canvas.frame(field.frame, border);
            if (field.glyphs.empty() && !field.placeholder.empty()) {
                drawLine(canvas, faces.sans, field.font.pointSize, field.placeholder,
                         field.frame.x + TextFieldModel::insetX, field.frame.y + TextFieldModel::insetY,
                         placeholderGrey);
                continue;
            }
            if (!faces.mono) continue;
            // Set once per field, because drawCodePoint uses whatever size the face has at the
            // time.
            FT_Set_Pixel_Sizes(faces.mono, 0, FT_UInt(std::lround(field.font.pointSize)));
            // The baseline comes from the metric model's ascent, not the face's own, since glyph
            // origins are the tops of that model's cells.
            const double ascent = SimulatedTextMetrics::ascentPerPoint * field.font.pointSize;
            for (const auto& glyph : field.glyphs) {
                // Every code point of a cluster starts at the cell's left edge: marks fall on their base.
                for (const char32_t c : codePoints(glyph.cluster))
                    drawCodePoint(canvas, faces.mono, c, glyph.origin.x, glyph.origin.y + ascent, black);
            }
        }
    }
    return scaled(std::move(canvas.image()), std::max(1, widthPixels), std::max(1, heightPixels));
}

}  // namespace murmurelle
