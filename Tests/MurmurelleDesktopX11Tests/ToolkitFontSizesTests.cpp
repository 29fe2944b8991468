#include "MurmurelleDesktopX11/ToolkitFontSizes.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

// A Qt 5 editor on a desktop without Xft.dpi draws its 9 points at the X screen's resolution (12.5
// pixels on a 100 dpi screen), where GTK and Qt 6 take 96 (12 pixels).
TEST(ToolkitFontSizes, PointsBecomePixelsAtTheResolutionEachToolkitUses) {
    const struct {
        const char* toolkit;
        const char* version;
        std::optional<double> resourceDpi;
        double screenDpi;
        const char* size;
        double pixels;
    } cases[] = {
        {"Qt", "5.15.8", std::nullopt, 100, "9", 12.5},
        {"Qt", "5.15.8", 120.0, 100, "9", 15},  // Xft.dpi wins when the desktop sets it
        {"Qt", "6.4.2", std::nullopt, 100, "9", 12},
        {"GTK", "3.24.38", std::nullopt, 100, "11", 11 * 96 / 72.0},
        {"GTK", "3.24.38", 144.0, 100, "11", 22},
        // GNOME Text Editor's Monospace 11 at 96 dpi, in whole pixels, Xft.dpi or not.
        {"GTK", "4.8.3", std::nullopt, 100, "14", 14},
        {"GTK", "4.8.3", 96.0, 100, "14", 14},
        {"Qt", "5.15.8", std::nullopt, 0, "9", 12},  // a screen without a size in millimetres
        {"Qt", "5.15.8", std::nullopt, 100, "14px", 14},
        {"Qt", "5.15.8", std::nullopt, 100, "9pt", 12.5},
        {"", "", std::nullopt, 100, "12", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.toolkit) + " " + c.version + " " + c.size);
        const double dpi = toolkitTextDpi(c.toolkit, c.version, c.resourceDpi, c.screenDpi);
        EXPECT_DOUBLE_EQ(screenSizeOfRun(c.size, dpi), c.pixels);
    }
}

}  // namespace
}  // namespace murmurelle
