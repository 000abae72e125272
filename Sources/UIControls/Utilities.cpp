#include "UIControls/Utilities.h"

#include <QRegularExpression>

namespace orvo {

double globalTimeInterval(const QDateTime& date) {
    // 2001-01-01 00:00:00 GMT in seconds since 1970.
    constexpr double kReferenceDate = 978307200.0;
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - kReferenceDate -
           date.offsetFromUtc();
}

QString bundleName() {
    return QStringLiteral(ORVO_BUNDLE_NAME);
}

QString bundleShortVersionString() {
    return QStringLiteral(ORVO_BUNDLE_SHORT_VERSION);
}

QString bundleVersion() {
    return QStringLiteral(ORVO_BUNDLE_VERSION);
}

QString applicationName() {
    return bundleName();
}

QColor steelColor() {
    return QColor(134, 140, 155);
}
QColor greyTextColor() {
    return QColor(134, 140, 155);
}
QColor blackTextColor() {
    return QColor(45, 45, 45);
}
QColor waterBlueColor() {
    return QColor(0x1E, 0x88, 0xE5);
}
QColor cobaltColor() {
    return QColor(0x15, 0x5F, 0xA0);
}
QColor paleGreyColor() {
    return QColor(0xD8, 0xDB, 0xE2);
}

QColor colorWithHex(const QString& hex, double alpha) {
    static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!form.match(hex).hasMatch()) {
        return QColor();
    }
    const uint rgb = hex.mid(1).toUInt(nullptr, 16);
    QColor color;
    color.setRgbF(static_cast<float>(((rgb >> 16) & 0xFF) / 255.0),
                  static_cast<float>(((rgb >> 8) & 0xFF) / 255.0),
                  static_cast<float>((rgb & 0xFF) / 255.0), static_cast<float>(alpha));
    return color;
}

}  // namespace orvo
