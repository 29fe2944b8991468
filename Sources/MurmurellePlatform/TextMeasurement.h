#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// A font that the measurement facility can draw with: what a host reports, made concrete.
struct FontSpec {
    std::string familyName;
    double pointSize = 0;

    bool operator==(const FontSpec&) const = default;
};

struct FontMetrics {
    double ascent = 0;
    double descent = 0;  // positive, below the baseline
    double leading = 0;
    double lineHeight() const { return ascent + descent + leading; }

    bool operator==(const FontMetrics&) const = default;
};

// Fonts and single-line text widths, as the overlays and the caret estimator use them. The desktop
// measures with its own toolkit (Qt in the application); the simulated desktop uses its metric model,
// so that estimates and its own range bounds agree. Main thread only.
class TextMeasurement {
public:
    virtual ~TextMeasurement() = default;

    // The font of that family at that size, or nothing when no such family is installed.
    virtual std::optional<FontSpec> font(std::string_view familyName, double pointSize) = 0;
    virtual FontSpec systemFont(double pointSize) = 0;
    // The width of `text` drawn on one line in `font`, trailing spaces included.
    virtual double width(std::string_view text, const FontSpec& font) = 0;
    virtual FontMetrics metrics(const FontSpec& font) = 0;
};

}  // namespace murmurelle
