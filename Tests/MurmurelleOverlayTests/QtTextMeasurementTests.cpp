#include "MurmurelleOverlay/QtTextMeasurement.h"

#include <gtest/gtest.h>

#include <QFontInfo>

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
        ASSERT_EQ(font.has_value(), c.found);
        if (!font) continue;
        EXPECT_EQ(font->pointSize, 14);
        if (c.family) {
            EXPECT_EQ(font->familyName, *c.family);
        } else {
            EXPECT_NE(font->familyName, "Monospace");
            EXPECT_TRUE(QFontInfo(QtTextMeasurement::toQFont(*font)).fixedPitch()) << font->familyName;
        }
    }
    EXPECT_FALSE(measurement.font("DejaVu Sans", 0));
}

}  // namespace
}  // namespace murmurelle
