/*
 * Chooses the dots per inch for a toolkit's point sizes, and converts a run's size to pixels with
 * it.
 */
#include "MurmurelleDesktopX11/ToolkitFontSizes.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace murmurelle {

double toolkitTextDpi(std::string_view toolkitName, std::string_view toolkitVersion, std::optional<double> resourceDpi,
                      double screenDpi) {
    int major = 0;
    // Parsing stops at the first non-digit, so "4.12" gives 4; an empty version leaves 0.
    std::from_chars(toolkitVersion.data(), toolkitVersion.data() + toolkitVersion.size(), major);
    if ((toolkitName == "GTK" || toolkitName == "gtk") && major >= 4) return 72.0;
    if (resourceDpi && *resourceDpi > 0) return *resourceDpi;
    const bool qt5 = (toolkitName == "Qt" || toolkitName == "qt") && toolkitVersion.starts_with("5.");
    if (qt5 && screenDpi >= 24 && screenDpi <= 960) return screenDpi;
    return 96.0;
}

double screenSizeOfRun(std::string_view size, double dpi) {
    // atof ignores the unit: "11pt" at 96 dpi gives 11 * 96 / 72, about 14.67.
    const double value = std::atof(std::string(size).c_str());
    if (size.ends_with("px")) return value;
    return value * dpi / 72.0;
}

}  // namespace murmurelle
