#include "MurmurelleInput/CalibratedMetrics.h"

namespace murmurelle {

namespace {
constexpr double minimumFontSize = 10;
constexpr double maximumFontSize = 64;
}  // namespace

// The comparisons are written so that a NaN from a failed measurement lands on the lower bound.
CalibratedMetrics::CalibratedMetrics(double fontPointSize, double leftPadding, double lineHeight)
    : fontPointSize_(fontPointSize), leftPadding_(leftPadding), lineHeight_(lineHeight) {
    if (!(fontPointSize_ > minimumFontSize)) fontPointSize_ = minimumFontSize;
    if (fontPointSize_ > maximumFontSize) fontPointSize_ = maximumFontSize;
    if (!(leftPadding_ >= 0)) leftPadding_ = 0;
    if (!(lineHeight_ > fontPointSize_)) lineHeight_ = fontPointSize_;
}

}  // namespace murmurelle
