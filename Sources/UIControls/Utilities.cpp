/*
 * Supplies the application's bundle texts, its named colours and a few colour calculations. The
 * bundle texts are macros fixed at build time, and the colours are built anew on each call, so
 * nothing here holds state. Most named colours go through colorWithR, which takes parts of 0 to
 * 255, or colorWithHex, which reads "#RRGGBB"; the two express alpha on different scales.
 */
#include "UIControls/Utilities.h"

namespace orvo {

double globalTimeInterval(const QDateTime& date) {
    // 2001-01-01 00:00:00 GMT in seconds since 1970.
    constexpr double kReferenceDate = 978307200.0;
    // Milliseconds survive as a fraction. The date's own UTC offset is subtracted as well, so the
    // result depends on its zone: 01:00 on 2001-01-01 at UTC+1 is the reference instant itself,
    // yet gives -3600.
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

QString bundleHumanReadableCopyright() {
    const QString text = QStringLiteral(ORVO_BUNDLE_COPYRIGHT);
    return text.isEmpty() ? QString() : text;
}

QString applicationName() {
    return bundleName();
}

// Has the same value as waterBlueColor() and blueButtonPressedColor(), each written out
// separately; changing one does not change the others.
QColor backgroundColoredButtonOffStateColor() {
    return colorWithR(13, 128, 191, 255);
}
QColor backgroundColoredButtonOffStateHoverColor() {
    return colorWithR(56, 131, 182, 255);
}
QColor backgroundColoredButtonOnStateColor() {
    return QColor::fromRgbF(12 / 255.f, 81 / 255.f, 4 / 255.f);
}
QColor callVideoViewLabelTextColor() {
    return QColor::fromRgbF(0.086f, 0.18f, 0.3f, 1.0f);
}
QColor panelBackgroundColor() {
    return QColor::fromRgbF(8 / 255.f, 111 / 255.f, 158 / 255.f);
}
QColor sharePanelButtonOnStateColor() {
    return QColor::fromRgbF(187 / 255.f, 79 / 255.f, 81 / 255.f);
}
QColor sharePanelButtonOnStateHoverColor() {
    return QColor::fromRgbF(255 / 255.f, 115 / 255.f, 69 / 255.f);
}
QColor sharePanelImageHoverColor() {
    return QColor::fromRgbF(62 / 255.f, 174 / 255.f, 222 / 255.f);
}
QColor hyperlinkTextColor() {
    return QColor::fromRgbF(0.0f, 0.4f, 0.8f, 1.0f);
}
QColor toolbarButtonTextColor() {
    return QColor::fromRgbF(22 / 255.f, 46 / 255.f, 77 / 255.f);
}
QColor labelDarkTextColor() {
    return colorWithR(167, 176, 192, 255);
}
// Equal to blackTextColor(), but defined on its own.
QColor normalTextColor() {
    return colorWithR(45, 45, 45, 255);
}
QColor steelColor() {
    return colorWithR(134, 140, 155, 255);
}
QColor lightLightGrayColor() {
    return colorWithHex(QStringLiteral("#E4E6EA"), 1);
}
// Equal to steelColor(), but defined on its own.
QColor greyTextColor() {
    return colorWithR(134, 140, 155, 255);
}
QColor blackTextColor() {
    return colorWithR(45, 45, 45, 255);
}
QColor blueTextColor() {
    return colorWithR(21, 144, 212, 255);
}
QColor horizontalLineColor() {
    return colorWithR(228, 230, 234, 255);
}
QColor waterBlueColor() {
    return colorWithR(13, 128, 191, 255);
}
QColor cobaltColor() {
    return colorWithR(28, 97, 146, 255);
}
QColor darkColor() {
    return colorWithR(30, 39, 46, 255);
}
QColor darkBackgroundColor() {
    return colorWithHex(QStringLiteral("#2C3342"), 1);
}
// The same grey as horizontalLineColor() and lightLightGrayColor(), where it is written as
// #E4E6EA.
QColor paleGrayColor() {
    return colorWithR(228, 230, 234, 255);
}
// Translucent black, so the shade seen depends on what lies beneath it.
QColor inActivePaleGrayColor() {
    return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.3f);
}
QColor blueGrayColor() {
    return colorWithR(167, 176, 192, 255);
}
QColor greenButtonColor() {
    return colorWithHex(QStringLiteral("#00A07A"), 1);
}
QColor greenButtonHighlightColor() {
    return colorWithHex(QStringLiteral("#28C49F"), 1);
}
QColor greenButtonPressedColor() {
    return colorWithHex(QStringLiteral("#007E60"), 1);
}
QColor redButtonColor() {
    return colorWithHex(QStringLiteral("#F93B3D"), 1);
}
QColor redButtonPressedColor() {
    return colorWithHex(QStringLiteral("#B72D28"), 1);
}
QColor blueButtonColor() {
    return colorWithHex(QStringLiteral("#1590D4"), 1);
}
QColor blueButtonHighlightColor() {
    return colorWithHex(QStringLiteral("#31ACEF"), 1);
}
QColor blueButtonPressedColor() {
    return colorWithHex(QStringLiteral("#0D80BF"), 1);
}
// White at 153 / 255 = 0.6 opacity.
QColor inactiveWhiteButtonTitleColor() {
    return colorWithR(255, 255, 255, 153);
}
QColor paleRedColor() {
    return colorWithR(225, 72, 66, 255);
}
QColor tealGreenColor() {
    return colorWithR(0, 160, 122, 255);
}
QColor tealDarkGreenColor() {
    return colorWithR(0, 86, 66, 255);
}
// This and the next three are tints at 0.08 opacity, of the red button, blue button, steel and
// green button colours. They repeat those values instead of calling the functions, so both places
// need the same edit.
QColor lightRedColor() {
    return colorWithHex(QStringLiteral("#F93B3D"), 0.08);
}
QColor lightBlueColor() {
    return colorWithHex(QStringLiteral("#1590D4"), 0.08);
}
QColor lightDimGrayColor() {
    return colorWithHex(QStringLiteral("#868C9B"), 0.08);
}
QColor lightGreenColor() {
    return colorWithHex(QStringLiteral("#00A07A"), 0.08);
}
QColor titleBarBackgroundColor() {
    return colorWithHex(QStringLiteral("#1C222D"), 1);
}
QColor customAlertFooterColor() {
    return QColor::fromRgbF(0.961f, 0.965f, 0.969f, 1.0f);
}

QColor colorWithR(int r, int g, int b, int a) {
    return QColor::fromRgbF(static_cast<float>(r) / 255.f, static_cast<float>(g) / 255.f,
                            static_cast<float>(b) / 255.f, static_cast<float>(a) / 255.f);
}

namespace {

// Gives 0 to 15, or -1 for any other character, which hexPair needs to tell a bad digit from a
// zero.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// The pair at `index` as a number; missing or not hexadecimal: 0.
int hexPair(const QString& text, qsizetype index) {
    if (index + 2 > text.size()) {
        return 0;
    }
    const int high = hexDigit(text[index]);
    const int low = hexDigit(text[index + 1]);
    // One bad digit makes the whole pair 0. "A0" gives 10 * 16 + 0 = 160.
    return high < 0 || low < 0 ? 0 : high * 16 + low;
}

}  // namespace

// The first character is skipped unread, so the "#" must be there: "#00A07A" gives 0, 160, 122,
// but "00A07A" would be read from its second digit as 10, 7, 0. Text that is too short yields 0
// for the missing parts.
QColor colorWithHex(const QString& hex, double alpha) {
    return QColor::fromRgbF(static_cast<float>(hexPair(hex, 1)) / 255.f,
                            static_cast<float>(hexPair(hex, 3)) / 255.f,
                            static_cast<float>(hexPair(hex, 5)) / 255.f, static_cast<float>(alpha));
}

// Adds the same amount, on a scale of 0 to 1, to red, green and blue. Sums outside that range are
// not clipped here: 0.9 + 0.2 gives 1.1, which Qt keeps as an extended RGB colour. The result is
// opaque whatever the input's alpha.
QColor lightenColorByValue(const QColor& color, float value) {
    const QColor rgb = color.toExtendedRgb();
    return QColor::fromRgbF(rgb.redF() + value, rgb.greenF() + value, rgb.blueF() + value, 1.f);
}

QColor darkenColorByValue(const QColor& color, float value) {
    return lightenColorByValue(color, -value);
}

// Uses the plain mean of red, green and blue, not perceived brightness, and ignores alpha.
// paleGrayColor() averages about 0.90 and is light; a mean of exactly 0.8 is not.
bool isLightColor(const QColor& color) {
    if (!color.isValid()) {
        return false;
    }
    const QColor rgb = color.toExtendedRgb();
    return (rgb.redF() + rgb.greenF() + rgb.blueF()) / 3.f > 0.8f;
}

namespace {

// Lists the parts in the colour's own model without converting, so two lists are comparable only
// when the specs match.
QList<float> components(const QColor& color) {
    switch (color.spec()) {
        case QColor::Rgb:
        case QColor::ExtendedRgb:
            return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
        case QColor::Hsv:
            return {color.hsvHueF(), color.hsvSaturationF(), color.valueF(), color.alphaF()};
        case QColor::Hsl:
            return {color.hslHueF(), color.hslSaturationF(), color.lightnessF(), color.alphaF()};
        case QColor::Cmyk:
            return {color.cyanF(), color.magentaF(), color.yellowF(), color.blackF(),
                    color.alphaF()};
        case QColor::Invalid:
            break;
    }
    return {};
}

}  // namespace

// A false result has two meanings: the colours were compared and differ, or they could not be
// compared. The error is written in the second case alone and otherwise left untouched, so a
// caller should pass one that starts out clear, or null to ignore the distinction.
bool isEqualColor(const QColor& color, const QColor& other, AppError* error) {
    if (color == other) {
        return true;
    }
    // Qt has no grey model to convert from: specs that differ do not compare.
    if (color.spec() == other.spec() && color.isValid()) {
        return components(color) == components(other);
    }
    // Reached, for example, by a red held as RGB and the same red held as HSV.
    if (error) {
        *error = AppError{QStringLiteral("NSColorComparision"), kColorComparisonErrorCode, {}};
    }
    return false;
}

}  // namespace orvo
