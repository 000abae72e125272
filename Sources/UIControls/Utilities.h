// Dates, the bundle's values and the palette the screens share.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

#include "Core/Base/AppError.h"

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
// "NSHumanReadableCopyright": the build's copyright line; null when it gives none.
QString bundleHumanReadableCopyright();

// The application's named colours (opaque unless their definition says).
QColor backgroundColoredButtonOffStateColor();
QColor backgroundColoredButtonOffStateHoverColor();
QColor backgroundColoredButtonOnStateColor();
QColor callVideoViewLabelTextColor();
QColor panelBackgroundColor();
QColor sharePanelButtonOnStateColor();
QColor sharePanelButtonOnStateHoverColor();
QColor sharePanelImageHoverColor();
QColor hyperlinkTextColor();
QColor toolbarButtonTextColor();
QColor labelDarkTextColor();
QColor normalTextColor();
QColor steelColor();
QColor lightLightGrayColor();
QColor greyTextColor();
QColor blackTextColor();
QColor blueTextColor();
QColor horizontalLineColor();
QColor waterBlueColor();
QColor cobaltColor();
QColor darkColor();
QColor darkBackgroundColor();
QColor paleGrayColor();
QColor inActivePaleGrayColor();
QColor blueGrayColor();
QColor greenButtonColor();
QColor greenButtonHighlightColor();
QColor greenButtonPressedColor();
QColor redButtonColor();
QColor redButtonPressedColor();
QColor blueButtonColor();
QColor blueButtonHighlightColor();
QColor blueButtonPressedColor();
QColor inactiveWhiteButtonTitleColor();
QColor paleRedColor();
QColor tealGreenColor();
QColor tealDarkGreenColor();
QColor lightRedColor();
QColor lightBlueColor();
QColor lightDimGrayColor();
QColor lightGreenColor();
QColor titleBarBackgroundColor();
QColor customAlertFooterColor();

// Components 0-255 each divided by 255, alpha included; values outside
// 0-255 give an extended-range colour.
QColor colorWithR(int r, int g, int b, int a);
// Characters 2-3, 4-5 and 6-7 of `hex` read as hexadecimal (the first
// character is skipped whatever it is); a pair that is missing or not
// hexadecimal reads as 0.
QColor colorWithHex(const QString& hex, double alpha);
// Red, green and blue raised (lowered) by `value`, unclamped, alpha 1.
QColor lightenColorByValue(const QColor& color, float value);
QColor darkenColorByValue(const QColor& color, float value);
// The mean of red, green and blue above 0.8.
bool isLightColor(const QColor& color);
// Equal by QColor's own test, or of the same spec with equal components.
// Colours of different specs (an invalid colour stands for a pattern
// colour) answer false and set `error` (when given) to the
// "NSColorComparision" error -11111.
bool isEqualColor(const QColor& color, const QColor& other, AppError* error = nullptr);
inline constexpr qint64 kColorComparisonErrorCode = -11111;

}  // namespace orvo
