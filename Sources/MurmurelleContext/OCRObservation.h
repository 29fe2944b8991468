#pragma once

#include "MurmurelleBase/Geometry.h"

#include <string>

namespace murmurelle {

// One recognised line. The box is in the recogniser's normalised space: 0 to 1 across the image,
// origin at the bottom left, y upwards, so minY is the line's lower edge.
struct OCRObservation {
    std::string text;
    Rect boundingBox;
    float confidence = 0;  // carried along, not used for choosing

    bool operator==(const OCRObservation&) const = default;
};

}  // namespace murmurelle
