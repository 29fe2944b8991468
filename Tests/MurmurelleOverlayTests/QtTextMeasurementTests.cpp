/*
 * Checks that QtTextMeasurement resolves font families as hosts name them and that its answers
 * equal Qt's own. A lookup either gives a font with a concrete family and the requested size or
 * gives nothing. Measurements are asked repeatedly and in mixed order, so that an answer kept for
 * one text, family or size can't pass for another.
 */
#include "MurmurelleOverlay/QtTextMeasurement.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>

namespace murmurelle {
namespace {

// The family names hosts hand on through their text attributes, as they come.
TEST(QtTextMeasurement, TakesTheHostsFamilyNamesQuotedOrAsFontconfigAliases) {
    QtTextMeasurement measurement;
    const struct {
        const char* given;
        std::optional<std::string> family;  // nothing: any installed monospace family
        bool found;
    } cases[] = {
        {"DejaVu Sans Mono", "DejaVu Sans Mono", true},
        {"\"DejaVu Sans Mono\"", "DejaVu Sans Mono", true},  // Qt's text attributes
        {"'DejaVu Sans'", "DejaVu Sans", true},
        {"Monospace", std::nullopt, true},  // GTK's default monospace setting
        {"monospace", std::nullopt, true},
        {"Police Qui N'Existe Pas", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const auto font = measurement.font(c.given, 14);
        // Stops on a mismatch, so the lines after the next one only read a font that exists.
        ASSERT_EQ(font.has_value(), c.found);
        if (!font) continue;
        EXPECT_EQ(font->pointSize, 14);
        if (c.family) {
            EXPECT_EQ(font->familyName, *c.family);
        } else {
            // An alias must come back as the name of a real family, and that family must be fixed
            // pitch; which one depends on the machine.
            EXPECT_NE(font->familyName, "Monospace");
            EXPECT_TRUE(QFontInfo(QtTextMeasurement::toQFont(*font)).fixedPitch()) << font->familyName;
        }
    }
    // A size of 0 gives no font even for an installed family.
    EXPECT_FALSE(measurement.font("DejaVu Sans", 0));
}

// Widths and metrics are kept between passes: every answer must stay the one Qt gives for that very
// text and font, however the questions interleave.
TEST(QtTextMeasurement, KeptAnswersAreThoseOfTheExactQuestion) {
    QtTextMeasurement measurement;
    const FontSpec small{"DejaVu Sans", 14};
    const FontSpec large{"DejaVu Sans", 28};
    const FontSpec mono{"DejaVu Sans Mono", 14};
    // Builds new metrics at each call, giving a reference that no kept answer can influence.
    const auto fresh = [](std::string_view text, const FontSpec& font) {
        return QFontMetricsF(QtTextMeasurement::toQFont(font))
            .horizontalAdvance(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    };
    // Chosen to be easily confused: texts that begin alike, a trailing space, the empty text, and
    // the same accented word written with one code point and with a combining accent.
    const std::string texts[] = {"abc", "abcd", "abc ", "caf\xC3\xA9", "cafe\xCC\x81", "", "W", "i", "mmmm", "iiii"};
    // The first round asks each question for the first time; the next two repeat them and must get
    // exactly equal numbers.
    for (int round = 0; round < 3; ++round) {
        for (const auto& text : texts) {
            for (const FontSpec* font : {&small, &large, &mono}) {
                SCOPED_TRACE(text + " " + font->familyName + " " + std::to_string(font->pointSize));
                EXPECT_EQ(measurement.width(text, *font), fresh(text, *font));
            }
        }
    }
    EXPECT_GT(measurement.width("abcd", small), measurement.width("abc", small));
    EXPECT_GT(measurement.width("abc", large), measurement.width("abc", small));
    // The order returns to earlier fonts and also repeats one directly, covering both a change of
    // font and none.
    for (const FontSpec* font : {&small, &large, &small, &mono, &mono, &small}) {
        const QFontMetricsF m(QtTextMeasurement::toQFont(*font));
        EXPECT_EQ(measurement.metrics(*font), (FontMetrics{m.ascent(), m.descent(), m.leading()}));
    }
    // The second round repeats the lookups: a size must not stick to the family name, and a
    // missing family must stay missing.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(measurement.font("\"DejaVu Sans Mono\"", 9)->familyName, "DejaVu Sans Mono");
        EXPECT_EQ(measurement.font("\"DejaVu Sans Mono\"", 12)->pointSize, 12);
        EXPECT_FALSE(measurement.font("Police Qui N'Existe Pas", 12));
        EXPECT_EQ(measurement.systemFont(11).familyName, measurement.systemFont(13).familyName);
        EXPECT_EQ(measurement.systemFont(13).pointSize, 13);
    }
}

}  // namespace
}  // namespace murmurelle
