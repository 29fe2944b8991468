#pragma once

#include "MurmurellePlatform/TextMeasurement.h"

#include <QFont>

#include <array>
#include <cstddef>
#include <map>
#include <string>

namespace murmurelle {

// Fonts and widths as Qt draws them. Sizes of a FontSpec are in screen units (the units of every
// rectangle the windows get), not typographic points: a 15-unit font is 15 pixels high on a screen of
// scale 1, whatever DPI the desktop reports. Needs a QGuiApplication.
//
// The ghost asks the same family, width and metrics at every pass: each answer is kept for its exact
// question (the screen's DPI included, which changes what a size means) and given again. Families are
// looked up once, as Qt itself reads the installed fonts once.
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

private:
    struct WidthKey {
        std::string text;
        FontSpec font;
        double dpi = 0;
        bool operator==(const WidthKey&) const = default;
    };
    std::map<std::string, std::optional<std::string>> families_;  // as given, and the family drawn
    std::map<std::string, std::string> systemFamilies_;           // Qt's system font, and its family
    std::array<std::optional<std::pair<WidthKey, double>>, 8> widths_;
    std::size_t nextWidth_ = 0;
    std::optional<std::pair<WidthKey, FontMetrics>> metrics_;
};

}  // namespace murmurelle
