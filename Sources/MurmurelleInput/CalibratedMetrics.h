#pragma once

namespace murmurelle {

// Text metrics measured on screen in one application's fields. The constructor is the only way in, so
// that no caller can hand the estimator a font outside 10…64 points, a negative padding or a line
// shorter than its font.
class CalibratedMetrics {
public:
    CalibratedMetrics(double fontPointSize, double leftPadding, double lineHeight);

    // The size of the font the host field draws in.
    double fontPointSize() const { return fontPointSize_; }
    // Inset of the first character from the element's left edge; the top inset too.
    double leftPadding() const { return leftPadding_; }
    // Distance between two successive baselines.
    double lineHeight() const { return lineHeight_; }

    bool operator==(const CalibratedMetrics&) const = default;

private:
    double fontPointSize_;
    double leftPadding_;
    double lineHeight_;
};

}  // namespace murmurelle
