#pragma once

#include <optional>
#include <string_view>

namespace murmurelle {

// The resolution a toolkit turns its font sizes in points into pixels with: the desktop's Xft.dpi where
// it is set; without it, Qt 5 takes the X screen's own resolution, Qt 6, GTK and the others 96. GTK 4
// gives its sizes in pixels already (its fonts come from style sheets, in pixels, Xft.dpi counted in):
// 72, at which a point is a pixel.
double toolkitTextDpi(std::string_view toolkitName, std::string_view toolkitVersion, std::optional<double> resourceDpi,
                      double screenDpi);

// A text run's size in pixels, as AT-SPI gives it: "13px" already is; "11" (GTK, and Qt, which drops
// its "pt") and "11pt" are points at `dpi`.
double screenSizeOfRun(std::string_view size, double dpi);

}  // namespace murmurelle
