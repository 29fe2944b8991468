/*
 * Resolves host font names to installed families and measures text through Qt, with small caches
 * in front of the lookups. font() and systemFont() produce a FontSpec; width() and metrics() turn
 * that spec back into a QFont through toQFont(), so both measure at the same size. Measurements
 * are keyed on the DPI as well, while family lookups are keyed on names alone.
 */
#include "MurmurelleOverlay/QtTextMeasurement.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

namespace murmurelle {
namespace {

double logicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void QtTextMeasurement::setSize(QFont& font, double size) {
    // Qt multiplies points by DPI / 72 to get pixels, so dividing here cancels the DPI: 15 units
    // at 96 DPI become 11.25 points, drawn 15 pixels high. The floor of 0.5 keeps the point size
    // positive, as Qt requires.
    font.setPointSizeF(std::max(size, 0.5) * 72.0 / logicalDpi());
}

bool QtTextMeasurement::isInstalled(const QString& family) {
    if (family.isEmpty()) return false;
    const QFont font(family);
    return QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0;
}

std::optional<FontSpec> QtTextMeasurement::font(std::string_view familyName, double pointSize) {
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!(pointSize > 0)) return std::nullopt;
    auto known = families_.find(std::string(familyName));
    if (known == families_.end()) {
        // Hosts give few families; a flood of others is not kept.
        if (families_.size() >= 64) families_.clear();
        // Only the lookup uses the cleaned name; the cache key stays the name as given, so a
        // quoted and a bare spelling get separate entries.
        const QString family = qs(familyName).trimmed().remove(QLatin1Char('"')).remove(QLatin1Char('\''));
        std::optional<std::string> drawn;
        if (isInstalled(family))
            drawn = family.toStdString();
        else if (const auto resolved = resolvedAlias(family))
            drawn = resolved->toStdString();
        // A failed lookup is stored too, as an empty optional, so an unknown family is not
        // searched for again while its entry lasts.
        known = families_.emplace(std::string(familyName), std::move(drawn)).first;
    }
    if (!known->second) return std::nullopt;
    return FontSpec{*known->second, pointSize};
}

std::optional<QString> QtTextMeasurement::resolvedAlias(const QString& family) {
    // fontconfig's generic names, which toolkits hand on as they stand ("Monospace" from GTK's
    // settings): Qt asks fontconfig which installed family each stands for.
    static const struct {
        const char* name;
        QFont::StyleHint hint;
    } aliases[] = {{"monospace", QFont::Monospace}, {"mono", QFont::Monospace},   {"sans-serif", QFont::SansSerif},
                   {"sans", QFont::SansSerif},      {"system-ui", QFont::System}, {"serif", QFont::Serif},
                   {"cursive", QFont::Cursive},     {"fantasy", QFont::Fantasy}};
    for (const auto& alias : aliases) {
        if (family.compare(QLatin1String(alias.name), Qt::CaseInsensitive) != 0) continue;
        QFont font(family);
        // The style hint guides Qt when it has to match a family it does not find under the alias
        // itself.
        font.setStyleHint(alias.hint);
        const QString resolved = QFontInfo(font).family();
        if (resolved.isEmpty()) return std::nullopt;
        return resolved;
    }
    return std::nullopt;
}

FontSpec QtTextMeasurement::systemFont(double pointSize) {
    // Keyed on Qt's own description of the font, which follows a change of the desktop's theme.
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const std::string key = font.key().toStdString();
    auto known = systemFamilies_.find(key);
    if (known == systemFamilies_.end()) {
        if (systemFamilies_.size() >= 8) systemFamilies_.clear();
        known = systemFamilies_.emplace(key, QFontInfo(font).family().toStdString()).first;
    }
    return FontSpec{known->second, pointSize};
}

QFont QtTextMeasurement::toQFont(const FontSpec& spec) {
    QFont font(qs(spec.familyName));
    setSize(font, spec.pointSize);
    return font;
}

double QtTextMeasurement::width(std::string_view text, const FontSpec& font) {
    WidthKey key{std::string(text), font, logicalDpi()};
    for (const auto& known : widths_)
        if (known && known->first == key) return known->second;
    const double width = QFontMetricsF(toQFont(font)).horizontalAdvance(qs(text));
    // The slots form a ring: once all 8 are filled, the ninth new question overwrites the first.
    // The key is moved only here, after the last comparison with it.
    widths_[nextWidth_] = std::make_pair(std::move(key), width);
    nextWidth_ = (nextWidth_ + 1) % widths_.size();
    return width;
}

FontMetrics QtTextMeasurement::metrics(const FontSpec& font) {
    // Metrics do not depend on the text, so it stays empty in the key. One slot is kept, and a
    // different font or DPI replaces it.
    WidthKey key{{}, font, logicalDpi()};
    if (metrics_ && metrics_->first == key) return metrics_->second;
    const QFontMetricsF m(toQFont(font));
    metrics_ = std::make_pair(std::move(key), FontMetrics{m.ascent(), m.descent(), m.leading()});
    return metrics_->second;
}

}  // namespace murmurelle
