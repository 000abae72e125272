/*
 * Hands out the fixed palette of the controls through free functions that build a new QColor on
 * each call and keep no state, so they can be called in any order. A few return another function's
 * color, and changing that base color changes them too. The flat button takes its default colors
 * from here whenever none has been set on it.
 */
#include "ZVControls/ZVColorUtilities.h"

namespace zvcontrols {

QColor systemLightGrayColor() {
    return QColor(0xAA, 0xAA, 0xAA);
}
QColor systemGrayColor() {
    return QColor(0x80, 0x80, 0x80);
}
QColor systemDarkGrayColor() {
    return QColor(0x55, 0x55, 0x55);
}
QColor systemRedColor() {
    return QColor(0xFF, 0x3B, 0x30);
}
// Dividing by 255.f turns 8-bit channel values into the 0 to 1 range that fromRgbF takes, so 27 /
// 255.f reads back as red 27. Integer division would give 0 here.
QColor backgroundColoredButtonOffStateColor() {
    return QColor::fromRgbF(27 / 255.f, 162 / 255.f, 21 / 255.f);
}
QColor backgroundColoredButtonOffStateHoverColor() {
    return QColor::fromRgbF(28 / 255.f, 129 / 255.f, 4 / 255.f);
}
QColor backgroundColoredButtonOnStateColor() {
    return QColor::fromRgbF(12 / 255.f, 81 / 255.f, 4 / 255.f);
}
QColor callVideoViewLabelTextColor() {
    return QColor::fromRgbF(0.086f, 0.18f, 0.3f);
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
    return QColor::fromRgbF(0.f, 0.4f, 0.8f);
}
QColor toolbarButtonTextColor() {
    return QColor::fromRgbF(22 / 255.f, 46 / 255.f, 77 / 255.f);
}
QColor switchDefaultKnobBackgroundColor() {
    return QColor::fromRgbF(1.f, 1.f, 1.f);
}
// Black at one fifth opacity, alpha 51 of 255, so what lies beneath shows through.
QColor switchDefaultDisabledBorderColor() {
    return QColor::fromRgbF(0.f, 0.f, 0.f, 0.2f);
}
QColor switchDefaultDisabledBackgroundColor() {
    // Fully transparent but still a valid QColor, so an isValid() test does not take it for an
    // unset color.
    return QColor(Qt::transparent);
}
QColor switchDefaultTintColor() {
    return QColor::fromRgbF(0.27f, 0.86f, 0.36f);
}
QColor switchDefaultTintONColor() {
    return systemLightGrayColor();
}
QColor switchDefaultInactiveBackgroundColor() {
    return QColor::fromRgbF(0.f, 0.f, 0.f, 0.3f);
}
QColor switchDefaultKnobBackgroundONColor() {
    return QColor::fromRgbF(0.f, 0.f, 1.f);
}
QColor textFieldUnderlineColor() {
    return QColor::fromRgbF(204 / 255.f, 204 / 255.f, 204 / 255.f);
}
QColor textFieldUnderlineEnterColor() {
    return QColor::fromRgbF(127 / 255.f, 127 / 255.f, 127 / 255.f);
}
QColor defaultTextFieldValidValueColor() {
    return QColor(Qt::black);
}
QColor defaultTextFieldInvalidValueColor() {
    return systemRedColor();
}
// The flat button falls back to this for its normal, pressed and hover borders alike.
QColor defaultFlatButtonBorderColor() {
    return QColor(Qt::black);
}
QColor defaultFlatButtonBorderInactiveColor() {
    return QColor::fromRgbF(115 / 255.f, 115 / 255.f, 115 / 255.f);
}
QColor defaultFlatButtonBackgroundColor() {
    return QColor::fromRgbF(16 / 255.f, 148 / 255.f, 206 / 255.f);
}
QColor defaultFlatButtonPressedBackgroundColor() {
    return QColor(Qt::black);
}
QColor defaultFlatButtonEnterBackgroundColor() {
    return QColor::fromRgbF(224 / 255.f, 224 / 255.f, 224 / 255.f);
}
QColor defaultFlatButtonInactiveBackgroundColor() {
    return QColor::fromRgbF(124 / 255.f, 196 / 255.f, 228 / 255.f);
}
// Used for both the normal and the pressed title, so it has to be readable on both of those
// backgrounds.
QColor defaultFlatButtonTitleColor() {
    return QColor(Qt::white);
}
QColor defaultFlatButtonEnterTitleColor() {
    return QColor(Qt::black);
}
QColor defaultFlatButtonInactiveTitleColor() {
    return QColor::fromRgbF(163 / 255.f, 214 / 255.f, 236 / 255.f);
}

}  // namespace zvcontrols
