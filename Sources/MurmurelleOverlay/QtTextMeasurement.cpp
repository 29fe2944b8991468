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

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

void QtTextMeasurement::setSize(QFont& font, double size) { font.setPointSizeF(std::max(size, 0.5) * 72.0 / logicalDpi()); }

bool QtTextMeasurement::isInstalled(const QString& family) {
    if (family.isEmpty()) return false;
    const QFont font(family);
    return QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0;
}

std::optional<FontSpec> QtTextMeasurement::font(std::string_view familyName, double pointSize) {
    if (!(pointSize > 0)) return std::nullopt;
    const QString family = qs(familyName).trimmed().remove(QLatin1Char('"')).remove(QLatin1Char('\''));
    if (isInstalled(family)) return FontSpec{family.toStdString(), pointSize};
    if (const auto resolved = resolvedAlias(family)) return FontSpec{resolved->toStdString(), pointSize};
    return std::nullopt;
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
        font.setStyleHint(alias.hint);
        const QString resolved = QFontInfo(font).family();
        if (resolved.isEmpty()) return std::nullopt;
        return resolved;
    }
    return std::nullopt;
}

FontSpec QtTextMeasurement::systemFont(double pointSize) {
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    return FontSpec{QFontInfo(font).family().toStdString(), pointSize};
}

QFont QtTextMeasurement::toQFont(const FontSpec& spec) {
    QFont font(qs(spec.familyName));
    setSize(font, spec.pointSize);
    return font;
}

double QtTextMeasurement::width(std::string_view text, const FontSpec& font) {
    return QFontMetricsF(toQFont(font)).horizontalAdvance(qs(text));
}

FontMetrics QtTextMeasurement::metrics(const FontSpec& font) {
    const QFontMetricsF m(toQFont(font));
    return FontMetrics{m.ascent(), m.descent(), m.leading()};
}

}  // namespace murmurelle
