#pragma once

#include "MurmurellePlatform/TextMeasurement.h"

#include <QFont>

namespace murmurelle {

// Fonts and widths as Qt draws them. Sizes of a FontSpec are in screen units (the units of every
// rectangle the windows get), not typographic points: a 15-unit font is 15 pixels high on a screen of
// scale 1, whatever DPI the desktop reports. Needs a QGuiApplication.
class QtTextMeasurement final : public TextMeasurement {
public:
    std::optional<FontSpec> font(std::string_view familyName, double pointSize) override;
    FontSpec systemFont(double pointSize) override;
    double width(std::string_view text, const FontSpec& font) override;
    FontMetrics metrics(const FontSpec& font) override;

    static QFont toQFont(const FontSpec& font);
    // A Qt font at `size` screen units.
    static void setSize(QFont& font, double size);
    // True when fontconfig gives the family asked for rather than a silent substitute.
    static bool isInstalled(const QString& family);
    // The installed family a generic fontconfig name ("Monospace", "sans-serif") stands for; nothing
    // for any other name.
    static std::optional<QString> resolvedAlias(const QString& family);
};

}  // namespace murmurelle
