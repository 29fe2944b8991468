/*
 * Checks captured window pictures by counting dark pixels where text should and should not be.
 * Each test fills the simulated window, captures it, writes the picture as a PNG into the test
 * output folder for a person to look at, and then probes rectangles of it. The expected places
 * come from the accessibility bounds or from the font metrics, so drawing and reported geometry
 * have to agree.
 */
#include "DesktopFixture.h"

#include <png.h>

#include <cstdio>
#include <filesystem>

namespace murmurelle {
namespace {

bool writePng(const PixelImage& image, const std::filesystem::path& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so the two structs and the file are released
    // on this path too. They are set before the jump point and not changed until cleanup, which
    // keeps their values valid after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The image holds blue first, while PNG stores red first; libpng swaps them as the rows are
    // written, so this has to come before the first row.
    png_set_bgr(png);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, image.pixel(0, y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

// Dark pixels inside a rectangle of the image: where text was drawn.
int inkIn(const PixelImage& image, const Rect& r) {
    int ink = 0;
    // The right and bottom edges are left out and fractions are cut off. The rectangle is not
    // clipped to the image here, so callers pass one that lies inside it.
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
        for (int x = int(r.minX()); x < int(r.maxX()); ++x)
            if (image.pixel(x, y)[1] < 100) ++ink;
    return ink;
}

using WindowImage = DesktopTest;

TEST_F(WindowImage, CaptureDrawsTheWindowsTextAndTheFieldAtItsBounds) {
    desktop.setWindowLines(window, {"Objet : réunion de lundi", "Bonjour Claire, merci pour ton message."});
    desktop.type("Je serai là à dix heures.");
    const auto captured = desktop.windowCapture().captureWindow(window, 800, 600);
    ASSERT_TRUE(std::holds_alternative<PixelImage>(captured));
    const auto& image = std::get<PixelImage>(captured);
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);
    EXPECT_TRUE(writePng(image, std::filesystem::path(MURMURELLE_TEST_OUTPUT) / "simulated-window.png"));

    // The field's first character lies where its bounds say (window-relative), and nothing is drawn
    // past its last one.
    const auto first = desktop.accessibility()
                           .copyParameterizedAttribute(focused(), "AXBoundsForRange", AXRange{0, 1})
                           .as<Rect>()
                           .value();
    // Bounds are in screen points and the window's origin is (100, 100), so (124, 502) becomes
    // (24, 402) in the picture.
    const Rect inWindow{first.x - 100, first.y - 100, first.width, first.height};
    EXPECT_GT(inkIn(image, inWindow), 0);
    // The sentence has 25 characters of 6 points, so column 26 starts one blank column after its
    // end, at 24 + 156 = 180.
    EXPECT_EQ(inkIn(image, {inWindow.x + 26 * 6, inWindow.y, 200, inWindow.height}), 0);
    EXPECT_GT(inkIn(image, {10, 34, 300, 24}), 0) << "the first text line";

    // A smaller capture keeps the picture, scaled.
    const auto half = std::get<PixelImage>(desktop.windowCapture().captureWindow(window, 400, 300));
    EXPECT_EQ(half.width, 400);
    // This is the rectangle of the first text line from above with each number halved.
    EXPECT_GT(inkIn(half, {5, 17, 150, 12}), 0);
}

TEST_F(WindowImage, PasswordFieldsDrawBullets) {
    SimulatedFieldSpec spec = fieldSpec();
    spec.secure = true;
    spec.frame = {20, 100, 300, 30};
    spec.font = {"DejaVu Sans Mono", 20};
    desktop.focusField(desktop.addField(window, spec));
    desktop.type("secret");
    const auto image = std::get<PixelImage>(desktop.windowCapture().captureWindow(window, 800, 600));
    EXPECT_TRUE(writePng(image, std::filesystem::path(MURMURELLE_TEST_OUTPUT) / "simulated-password.png"));
    // At 20 points a character is 12 wide and 24 high, so the six typed ones cover 72 by 24,
    // starting 4 and 2 points inside the field.
    EXPECT_GT(inkIn(image, {24, 102, 72, 24}), 0);
}

}  // namespace
}  // namespace murmurelle
