#include "UIControls/StyleUtils.h"

#include "UIControls/HVNFlatButton.h"
#include "UIControls/Utilities.h"

namespace orvo {

void StyleUtils::setupBlueStyleForHVNFlatButton(HVNFlatButton& button) {
    button.setBackgroundColor(waterBlueColor());
    button.setActiveBackgroundColor(cobaltColor());
    button.setTextColor(Qt::white);
    button.setActiveTextColor(Qt::white);
    button.setBorderWidth(0);
    button.setCornerRadius(4);
}

void StyleUtils::setupBorderedStyleForFlatButton(HVNFlatButton& button, const QColor& iconColor,
                                                 const QColor& activeIconColor) {
    button.setBorderWidth(1);
    button.setCornerRadius(4);
    button.setImageHugsTitle(true);
    button.setIconColor(iconColor);
    button.setActiveIconColor(activeIconColor);
    button.setBorderColor(paleGrayColor());
    button.setActiveBorderColor(Qt::black);
    button.setTextColor(blackTextColor());
    button.setActiveTextColor(blackTextColor());
}

}  // namespace orvo
