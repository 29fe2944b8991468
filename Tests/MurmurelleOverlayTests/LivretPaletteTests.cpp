/*
 * Pins down the palette's colours, fonts and dark-mode decision. The Boolean passed to the colour
 * functions selects the dark set when true. Fonts are compared after Qt has resolved them, and
 * darkness is read from the palette of a real widget. The last test draws both sets into a picture
 * to be looked at and checks no colour itself.
 */
#include "MurmurelleOverlay/LivretPalette.h"

#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QPainter>
#include <QWidget>

namespace murmurelle {
namespace {

TEST(LivretPalette, KeepsTheExactComponentsOfBothSets) {
    EXPECT_EQ(LivretPalette::paper(false), (LivretColor{0.937, 0.914, 0.843, 0.98}));
    EXPECT_EQ(LivretPalette::paper(true), (LivretColor{0.11, 0.095, 0.085, 0.97}));
    EXPECT_EQ(LivretPalette::ink(true), (LivretColor{0.9, 0.87, 0.8, 1}));
    EXPECT_EQ(LivretPalette::accent(false), LivretPalette::warn(false));
    EXPECT_NE(LivretPalette::accent(true), LivretPalette::warn(true));
    EXPECT_EQ(LivretPalette::border(true), LivretPalette::rule(true));
    EXPECT_NE(LivretPalette::border(false), LivretPalette::rule(false));
}

// QFontInfo reports the face Qt really uses, while QFont keeps the requested name, so the families
// are compared through QFontInfo and the slant and size on the fonts themselves.
TEST(LivretPalette, TheDisplayFaceFallsBackToSerifKeepingSizeAndSlant) {
    // No display face is installed on the test machines.
    for (const bool italic : {false, true}) {
        const QFont didot = LivretPalette::didot(12, italic);
        const QFont serif = LivretPalette::serif(12, italic);
        EXPECT_EQ(QFontInfo(didot).family(), QFontInfo(serif).family());
        EXPECT_EQ(didot.italic(), italic);
        EXPECT_DOUBLE_EQ(didot.pointSizeF(), serif.pointSizeF());
    }
    const QFont serif = LivretPalette::serif(14, true);
    EXPECT_TRUE(QFontInfo(serif).family().contains("Serif", Qt::CaseInsensitive))
        << QFontInfo(serif).family().toStdString();
    EXPECT_TRUE(QFontInfo(serif).italic());
    EXPECT_EQ(serif.weight(), QFont::Normal);
}

TEST(LivretPalette, DarkOnlyWhenTheWindowColourIsDark) {
    QWidget light;
    QPalette palette = light.palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    light.setPalette(palette);
    EXPECT_FALSE(LivretPalette::isDark(light));
    QWidget dark;
    // The palette is the light one with just its Window role replaced, so that role alone has to
    // turn the answer.
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setPalette(palette);
    EXPECT_TRUE(LivretPalette::isDark(dark));
}

TEST(LivretPalette, SwatchesOfBothSets) {
    QImage image(6 * 60, 2 * 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int row = 0; row < 2; ++row) {
        const bool dark = row == 1;
        const LivretColor colors[] = {LivretPalette::paper(dark),  LivretPalette::ink(dark),
                                      LivretPalette::accent(dark), LivretPalette::warn(dark),
                                      LivretPalette::rule(dark),   LivretPalette::border(dark)};
        // Each cell is 60 pixels wide and high; the 52-pixel swatch starts 4 in, leaving an
        // 8-pixel gap between neighbours.
        for (int i = 0; i < 6; ++i) painter.fillRect(i * 60 + 4, row * 60 + 4, 52, 52, colors[i].toQColor());
    }
    painter.end();
    testing::savePicture(image, "palette-light-dark");
}

}  // namespace
}  // namespace murmurelle
