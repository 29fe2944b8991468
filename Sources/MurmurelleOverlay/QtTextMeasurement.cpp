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
    if (!(pointSize > 0) || !isInstalled(qs(familyName))) return std::nullopt;
    return FontSpec{std::string(familyName), pointSize};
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
