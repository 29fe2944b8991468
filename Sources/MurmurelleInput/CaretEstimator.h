#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MurmurelleAX/AXFontInfo.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleInput/CalibratedMetrics.h"
#include "MurmurellePlatform/TextMeasurement.h"

namespace murmurelle {

// Where a plain multi-line text view would draw the caret, for hosts that report the text and the caret
// index but no caret rectangle: hard line breaks, then greedy word wrapping at the element's inner
// width, and the caret after the last laid-out segment. Rectangles are screen coordinates with the
// origin at the top left, as the accessibility interface gives them. Holds no state beyond the
// measurement it borrows; main thread only, since measuring text is.
class CaretEstimator {
public:
    // Inner inset when no metrics were measured for the application.
    static constexpr double defaultPadding = 6;
    // Line height = ceiling(font size × this) when no metrics were measured.
    static constexpr double lineHeightMultiplier = 1.4;
    static constexpr double defaultFontSize = 14;

    struct SoftWrap {
        // How many times the line wrapped.
        int fullLineCount = 0;
        // The text of its last visual segment.
        std::string lastLine;

        bool operator==(const SoftWrap&) const = default;
    };

    explicit CaretEstimator(TextMeasurement& measurement) : measurement_(measurement) {}

    // The system font at 14 points.
    FontSpec defaultFont() const;

    // The caret rectangle, 1 point wide and one line high, for the caret `caretIndex` characters
    // (grapheme clusters) into `text`; nothing for an empty element or an index outside the text.
    // `font` is the host's font at the caret when it is known; `metrics` those measured for the
    // application, which win over the font's size and the default padding and line height.
    std::optional<Rect> estimateRect(const Rect& element, std::string_view text, std::int64_t caretIndex,
                                     const std::optional<AXFontInfo>& font,
                                     const std::optional<CalibratedMetrics>& metrics) const;
    std::optional<Rect> estimateRect(const Rect& element, std::string_view text, std::int64_t caretIndex,
                                     const std::optional<AXFontInfo>& font) const;

    // One hard line wrapped greedily at `width`. A token wider than the width is never broken.
    SoftWrap softWrap(std::string_view line, double width, const FontSpec& font) const;

    // The wrap units of one hard line: each run of non-space characters with the spaces after it, and a
    // run of spaces at the very start on its own. Only U+0020 is a space. The tokens join back into the
    // line; they are views into it.
    static std::vector<std::string_view> tokenise(std::string_view line);

private:
    FontSpec fontFor(const std::optional<AXFontInfo>& font, std::optional<double> calibratedSize) const;

    TextMeasurement& measurement_;
    ThreadChecker thread_;
};

}  // namespace murmurelle
