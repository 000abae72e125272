// Dates, the bundle's values and the palette the screens share.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

namespace orvo {

// The date moved back by the local time zone's offset from GMT at that date,
// in seconds since 1 January 2001 00:00:00 GMT.
double globalTimeInterval(const QDateTime& date);

// The application's bundle name ("CFBundleName"): the build's display name.
QString bundleName();
QString applicationName();
// "CFBundleShortVersionString" and "CFBundleVersion": the build's version and number.
QString bundleShortVersionString();
QString bundleVersion();

// Palette (components out of 255, opaque).
QColor steelColor();      // 134, 140, 155
QColor greyTextColor();   // 134, 140, 155
QColor blackTextColor();  // 45, 45, 45
QColor waterBlueColor();
QColor cobaltColor();
QColor paleGreyColor();
// "#RRGGBB" with `alpha` (0..1); an invalid text gives an invalid colour.
QColor colorWithHex(const QString& hex, double alpha);

}  // namespace orvo
