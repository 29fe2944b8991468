/*
 * Draws known text with FreeType and records where it landed, so a recogniser's answer can be
 * compared with exact boxes. renderTextImage fills a background, decodes each line to code points,
 * blends the glyphs in one by one along a pen position, and grows the line's ink box from the
 * pixels it touches. The font is read from a fixed system path, and a failure to load it throws.
 * writeImage saves such an image as it is laid out in memory.
 */
#include "TextImages.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include <png.h>
#include <stdexcept>

namespace murmurelle::testing {
namespace {

constexpr const char* fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Decodes UTF-8, which the caller must supply well formed. The lead byte gives the length and its
// low bits: for "é" (C3 A9) the length is 2, C3 & 1F is 3, and (3 << 6) | 29 makes E9.
std::vector<char32_t> codePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + std::size_t(k) < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + std::size_t(k)]) & 0x3F);
        out.push_back(cp);
        i += std::size_t(length);
    }
    return out;
}

}  // namespace

TextImage renderTextImage(int width, int height, const std::vector<TextLine>& lines) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, fontPath, 0, &face) != 0)
        throw std::runtime_error("cannot load DejaVu Sans");

    TextImage result;
    PixelImage& image = result.image;
    image.width = width;
    image.height = height;
    image.bytesPerRow = std::size_t(width) * 4;
    image.bgra.assign(image.bytesPerRow * std::size_t(height), 0xF4);  // light grey, opaque
    for (std::size_t i = 3; i < image.bgra.size(); i += 4) image.bgra[i] = 0xFF;

    for (const auto& line : lines) {
        // The face is shared by all lines, so the size is set anew for each; width 0 means the
        // same as the height.
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(line.pixelSize));
        RenderedLine rendered;
        // The box starts inside out, so that the first inked pixel sets all four edges.
        int inkLeft = width, inkTop = height, inkRight = 0, inkBottom = 0;
        int pen = line.x;
        // FreeType measures in 64ths of a pixel, hence the shift by 6. The descender is negative
        // below the baseline, so ascender minus descender is the full height.
        const int ascender = int(face->size->metrics.ascender >> 6);
        const int descender = int(face->size->metrics.descender >> 6);
        for (const char32_t cp : codePoints(line.text)) {
            // A character that fails to load gets no box and doesn't move the pen.
            if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face->glyph;
            const int advance = int(g->advance.x >> 6);
            rendered.characters.push_back(
                {double(pen), double(line.baseline - ascender), double(advance), double(ascender - descender)});
            for (unsigned row = 0; row < g->bitmap.rows; ++row) {
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    const int x = pen + g->bitmap_left + int(col);
                    const int y = line.baseline - g->bitmap_top + int(row);
                    const std::uint8_t coverage = g->bitmap.buffer[row * unsigned(g->bitmap.pitch) + col];
                    // Pixels outside the image are clipped, and neither they nor uncovered ones
                    // widen the ink box.
                    if (x < 0 || y < 0 || x >= width || y >= height || coverage == 0) continue;
                    std::uint8_t* p = image.bgra.data() + std::size_t(y) * image.bytesPerRow + std::size_t(x) * 4;
                    // Moves each colour towards 0x20 by the coverage and leaves alpha alone: from
                    // 244, coverage 255 gives 32 and coverage 128 gives 244 - 106 = 138.
                    for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(p[c] - (p[c] - 0x20) * coverage / 255);
                    inkLeft = std::min(inkLeft, x);
                    // Right and bottom edges lie one past the last inked pixel, so subtracting
                    // gives the size directly.
                    inkRight = std::max(inkRight, x + 1);
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y + 1);
                }
            }
            pen += advance;
        }
        rendered.pixels = {double(inkLeft), double(inkTop), double(inkRight - inkLeft), double(inkBottom - inkTop)};
        // The origin moves to the bottom left: ink ending at row 85 of 300 gets y = 1 - 85/300,
        // about 0.717.
        rendered.normalised = {inkLeft / double(width), 1.0 - inkBottom / double(height),
                               (inkRight - inkLeft) / double(width), (inkBottom - inkTop) / double(height)};
        result.lines.push_back(std::move(rendered));
    }
    // The face goes first, since closing the library would free it too.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return result;
}

// Baselines are 25 pixels apart within a message and 60 between the messages and the draft; that
// spacing is what separates the blocks.
std::vector<TextLine> chatWindowLines() {
    return {
        {"Support — Conversation n° 4521", 20, 30, 20},
        {"Votre colis est parti lundi de Lyon.", 20, 80, 20},
        {"Il arrivera sous trois jours ouvrés.", 20, 105, 20},
        {"Bonjour, ma commande n'est pas arrivée.", 20, 165, 20},
        {"Pouvez-vous vérifier où elle en est ?", 20, 190, 20},
        {"Merci d'avance, Hélène", 20, 215, 20},
        {"Je regarde ça tout de suite", 20, 275, 20},
    };
}

void writeImage(const PixelImage& image, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(MURMURELLE_TEST_IMAGES);
    std::filesystem::create_directories(folder);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    // Matches the byte order of PixelImage, so the pixels are written without conversion.
    png.format = PNG_FORMAT_BGRA;
    png_image_write_to_file(&png, (folder / name).c_str(), 0, image.bgra.data(), png_int_32(image.bytesPerRow),
                            nullptr);
}

}  // namespace murmurelle::testing
