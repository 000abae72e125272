#include "UIControls/HVNFlatButton.h"

namespace orvo {
namespace {

QString css(const QColor& color) {
    return color.isValid() ? color.name(QColor::HexArgb) : QStringLiteral("transparent");
}

}  // namespace

HVNFlatButton::HVNFlatButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    restyle();
}

#define ORVO_FLAT_SETTER(Name, member, Type) \
    void HVNFlatButton::Name(Type value) {   \
        member = value;                      \
        restyle();                           \
    }
ORVO_FLAT_SETTER(setBackgroundColor, backgroundColor_, const QColor&)
ORVO_FLAT_SETTER(setActiveBackgroundColor, activeBackgroundColor_, const QColor&)
ORVO_FLAT_SETTER(setTextColor, textColor_, const QColor&)
ORVO_FLAT_SETTER(setActiveTextColor, activeTextColor_, const QColor&)
ORVO_FLAT_SETTER(setIconColor, iconColor_, const QColor&)
ORVO_FLAT_SETTER(setActiveIconColor, activeIconColor_, const QColor&)
ORVO_FLAT_SETTER(setBorderColor, borderColor_, const QColor&)
ORVO_FLAT_SETTER(setActiveBorderColor, activeBorderColor_, const QColor&)
ORVO_FLAT_SETTER(setBorderWidth, borderWidth_, int)
ORVO_FLAT_SETTER(setCornerRadius, cornerRadius_, int)
ORVO_FLAT_SETTER(setImageHugsTitle, imageHugsTitle_, bool)
#undef ORVO_FLAT_SETTER

void HVNFlatButton::restyle() {
    const QString border = QStringLiteral("%1px solid ").arg(borderWidth_);
    setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: %3%4; "
                       "border-radius: %5px; padding: 4px 12px; }"
                       "QPushButton:pressed { background-color: %6; color: %7; "
                       "border-color: %8; }")
            .arg(css(backgroundColor_), css(textColor_), border, css(borderColor_))
            .arg(cornerRadius_)
            .arg(css(activeBackgroundColor_.isValid() ? activeBackgroundColor_ : backgroundColor_),
                 css(activeTextColor_.isValid() ? activeTextColor_ : textColor_),
                 css(activeBorderColor_.isValid() ? activeBorderColor_ : borderColor_)));
}

}  // namespace orvo
