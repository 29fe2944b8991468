#pragma once

#include "MurmurellePlatform/TextMeasurement.h"

#include <set>
#include <string>

namespace murmurelle {

// The simulated desktop's font model: every character (grapheme cluster) advances by the same
// fraction of the point size, as in a monospaced face, so that a test can work out any width or
// rectangle by hand and the caret estimator and the simulated hosts agree to the point. The rendered
// window images draw with DejaVu Sans Mono, whose advance this fraction is.
class SimulatedTextMetrics final : public TextMeasurement {
public:
    static constexpr double advancePerPoint = 0.6;
    static constexpr double ascentPerPoint = 0.8;
    static constexpr double descentPerPoint = 0.2;
    static constexpr double leadingPerPoint = 0.2;
    static inline const std::string systemFamily = "DejaVu Sans";

    SimulatedTextMetrics();

    std::optional<FontSpec> font(std::string_view familyName, double pointSize) override;
    FontSpec systemFont(double pointSize) override;
    double width(std::string_view text, const FontSpec& font) override;
    FontMetrics metrics(const FontSpec& font) override;

    // Makes another family known, as installing a font would.
    void installFamily(std::string familyName);

    static double advance(const FontSpec& font) { return advancePerPoint * font.pointSize; }
    static double lineHeight(const FontSpec& font) {
        return (ascentPerPoint + descentPerPoint + leadingPerPoint) * font.pointSize;
    }

private:
    std::set<std::string, std::less<>> families_;
};

}  // namespace murmurelle
