/*
 * Applies fixed looks to buttons that callers own: each function sets colours, metrics and
 * animation times on the button it is given and keeps no state of its own. Two button families are
 * served, the library's ZVFlatButton and the application's HVNFlatButton, with colours mostly
 * drawn from Utilities. A function touches just the properties it names, so whatever else the
 * button was given before stays in force, and a caller can adjust single properties after the
 * call.
 */
#include "UIControls/StyleUtils.h"

#include <ZVControls/ZVBevelButton.h>
#include <ZVControls/ZVFlatButton.h>

#include "UIControls/HVNFlatButton.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {
const QColor kClear(Qt::transparent);
}

// Pressing is the one state that changes the fill. Title colours and corner radius are left as the
// caller set them.
void StyleUtils::setBackgroundColorsForFlatButton(zvcontrols::ZVFlatButton& button,
                                                  const QColor& normal, const QColor& pressed) {
    button.setBackgroundNormalColor(normal);
    button.setBackgroundPressedColor(pressed);
    button.setBackgroundEnterColor(normal);
    button.setBackgroundInactiveColor(normal);
    button.setMomentary(true);
}

void StyleUtils::setupBlueStyleForFlatButton(zvcontrols::ZVFlatButton& button) {
    button.setCornerRadius(4);
    button.setBackgroundNormalColor(waterBlueColor());
    button.setBackgroundEnterColor(waterBlueColor());
    button.setBackgroundInactiveColor(waterBlueColor());
    button.setBackgroundPressedColor(cobaltColor());
    button.setTitleNormalColor(Qt::white);
    button.setTitlePressedColor(Qt::white);
    button.setTitleEnterColor(Qt::white);
    // The title fades when inactive while the fill stays water blue.
    button.setTitleInactiveColor(inactiveWhiteButtonTitleColor());
    button.setMomentary(true);
}

void StyleUtils::setupBlueStyleForHVNFlatButton(HVNFlatButton& button) {
    setupStyleForHVNFlatButton(button, waterBlueColor(), cobaltColor());
}

// Fill and border get the same colour in each state, so the border never stands out from the fill.
// Border width, corner radius and icon colours are not set here.
void StyleUtils::setupStyleForHVNFlatButton(HVNFlatButton& button, const QColor& normal,
                                            const QColor& pressed) {
    button.setButtonColor(normal);
    button.setActiveButtonColor(pressed);
    button.setHoverButtonColor(normal);
    button.setBorderColor(normal);
    button.setActiveBorderColor(pressed);
    button.setHoverBorderColor(normal);
    button.setTextColor(Qt::white);
    button.setActiveTextColor(Qt::white);
    button.setHoverTextColor(Qt::white);
}

// The title colour is the same on and off, so border and icon carry the state. Fill and hover
// colours are not set here.
void StyleUtils::setupBorderedStyleForFlatButton(HVNFlatButton& button, const QColor& iconColor,
                                                 const QColor& activeIconColor) {
    button.setBorderWidth(1);
    button.setCornerRadius(4);
    button.setHvnImageHugsTitle(true);
    button.setIconColor(iconColor);
    button.setActiveIconColor(activeIconColor);
    button.setBorderColor(paleGrayColor());
    button.setActiveBorderColor(Qt::black);
    button.setTextColor(blackTextColor());
    button.setActiveTextColor(blackTextColor());
}

void StyleUtils::updateTitleForBevelButton(zvcontrols::ZVBevelButton& button,
                                           const QString& title) {
    button.setTitle(title);
    // Comes after setTitle so that the update works with the new text.
    button.updateTitle();
}

void StyleUtils::setupAnnotationPrimaryToolStyle(HVNFlatButton& button) {
    button.setTextAlignment(Qt::AlignHCenter);
    button.setImagePosition(HVNFlatButton::ImagePosition::ImageAbove);
    // Image and title are shifted by 5 in opposite vertical directions; changing one offset alone
    // alters the gap between them.
    button.setImageOffset(QSizeF(0, -5));
    button.setTitleOffset(QSizeF(0, 5));
    button.setOnAnimationDuration(0.1);
    button.setOffAnimationDuration(0.1);
    // Works on a copy of the button's font, so family and weight survive and just the size
    // changes.
    QFont font = button.font();
    font.setPointSizeF(10);
    button.setFont(font);
    button.setButtonColor(kClear);
    button.setActiveButtonColor(colorWithR(49, 60, 78, 255));
    button.setIconColor(colorWithR(167, 176, 192, 255));
    button.setActiveIconColor(Qt::white);
    button.setTextColor(colorWithR(167, 176, 192, 255));
    button.setActiveTextColor(Qt::white);
    button.setHoverTextColor(Qt::white);
}

// Unlike the primary tool style, this one sets no font, title offset or text colours, and it
// rounds the corners.
void StyleUtils::setupAnnotationSecondaryToolStyle(HVNFlatButton& button) {
    button.setImagePosition(HVNFlatButton::ImagePosition::ImageAbove);
    button.setTextAlignment(Qt::AlignHCenter);
    button.setImageOffset(QSizeF(0, -5));
    button.setOnAnimationDuration(0.1);
    button.setOffAnimationDuration(0.1);
    button.setCornerRadius(5);
    button.setButtonColor(kClear);
    button.setIconColor(colorWithR(167, 176, 192, 255));
    button.setActiveIconColor(Qt::white);
    button.setActiveButtonColor(titleBarBackgroundColor());
}

// Icon colours are not set, so the button keeps those it already has.
void StyleUtils::setupAnnotationColorButtonStyle(HVNFlatButton& button) {
    button.setImagePosition(HVNFlatButton::ImagePosition::ImageAbove);
    button.setImageOffset(QSizeF(0, -8));
    button.setOnAnimationDuration(0.1);
    button.setOffAnimationDuration(0.1);
    button.setCornerRadius(5);
    button.setBorderColor(kClear);
    button.setButtonColor(kClear);
    button.setActiveButtonColor(titleBarBackgroundColor());
}

void StyleUtils::setupLinkStyle(HVNFlatButton& button) {
    button.setMomentary(true);
    button.setOnAnimationDuration(0.15);
    button.setOffAnimationDuration(0.15);
    // Fill and border are transparent in all three states, leaving the title colour as the sole
    // feedback: #1590D4 at rest, the darker #0D80BF when pressed, the lighter #31ACEF under the
    // pointer.
    button.setButtonColor(kClear);
    button.setActiveButtonColor(kClear);
    button.setHoverButtonColor(kClear);
    button.setBorderColor(kClear);
    button.setActiveBorderColor(kClear);
    button.setHoverBorderColor(kClear);
    button.setTextColor(blueButtonColor());
    button.setActiveTextColor(blueButtonPressedColor());
    button.setHoverTextColor(blueButtonHighlightColor());
}

}  // namespace orvo
