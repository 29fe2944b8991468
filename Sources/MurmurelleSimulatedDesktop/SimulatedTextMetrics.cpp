/*
 * Computes text sizes by plain multiplication from the point size and keeps the set of font
 * families that count as installed.
 */
#include "MurmurelleSimulatedDesktop/SimulatedTextMetrics.h"

#include "MurmurelleBase/Text.h"

namespace murmurelle {

SimulatedTextMetrics::SimulatedTextMetrics() : families_{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"} {}

std::optional<FontSpec> SimulatedTextMetrics::font(std::string_view familyName, double pointSize) {
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!families_.contains(familyName) || !(pointSize > 0)) return std::nullopt;
    return FontSpec{std::string(familyName), pointSize};
}

FontSpec SimulatedTextMetrics::systemFont(double pointSize) {
    return {systemFamily, pointSize};
}

double SimulatedTextMetrics::width(std::string_view text, const FontSpec& font) {
    // Five grapheme clusters at 10 points give 5 * 6 = 30, however many bytes they take.
    return double(text::graphemeCount(text)) * advance(font);
}

FontMetrics SimulatedTextMetrics::metrics(const FontSpec& font) {
    return {ascentPerPoint * font.pointSize, descentPerPoint * font.pointSize, leadingPerPoint * font.pointSize};
}

void SimulatedTextMetrics::installFamily(std::string familyName) {
    families_.insert(std::move(familyName));
}

}  // namespace murmurelle
