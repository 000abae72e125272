// The controls library's named colours: the defaults of its controls, also
// offered to its users. Each call answers a new colour.
#pragma once

#include <QColor>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

// The platform's system colours the palette uses.
ZVCONTROLS_EXPORT QColor systemLightGrayColor();  // #AAAAAA
// Each channel is 128, the value Qt names Qt::darkGray; Qt::gray is the lighter #A0A0A4, so the
// two are not interchangeable.
ZVCONTROLS_EXPORT QColor systemGrayColor();       // #808080
// Each channel is 0x55, 85 of 255 or one third, so this is darker than Qt::darkGray (#808080).
ZVCONTROLS_EXPORT QColor systemDarkGrayColor();   // #555555
ZVCONTROLS_EXPORT QColor systemRedColor();        // #FF3B30

ZVCONTROLS_EXPORT QColor backgroundColoredButtonOffStateColor();
ZVCONTROLS_EXPORT QColor backgroundColoredButtonOffStateHoverColor();
ZVCONTROLS_EXPORT QColor backgroundColoredButtonOnStateColor();
ZVCONTROLS_EXPORT QColor callVideoViewLabelTextColor();
ZVCONTROLS_EXPORT QColor panelBackgroundColor();
ZVCONTROLS_EXPORT QColor sharePanelButtonOnStateColor();
ZVCONTROLS_EXPORT QColor sharePanelButtonOnStateHoverColor();
ZVCONTROLS_EXPORT QColor sharePanelImageHoverColor();
// hyperlinkFromString gives its link this colour; ZVEULATextView does not fall back to it, as its
// links are white while no link colour is set.
ZVCONTROLS_EXPORT QColor hyperlinkTextColor();
ZVCONTROLS_EXPORT QColor toolbarButtonTextColor();
ZVCONTROLS_EXPORT QColor switchDefaultKnobBackgroundColor();
ZVCONTROLS_EXPORT QColor switchDefaultDisabledBorderColor();
ZVCONTROLS_EXPORT QColor switchDefaultDisabledBackgroundColor();
ZVCONTROLS_EXPORT QColor switchDefaultTintColor();
ZVCONTROLS_EXPORT QColor switchDefaultTintONColor();
ZVCONTROLS_EXPORT QColor switchDefaultInactiveBackgroundColor();
ZVCONTROLS_EXPORT QColor switchDefaultKnobBackgroundONColor();
ZVCONTROLS_EXPORT QColor textFieldUnderlineColor();
ZVCONTROLS_EXPORT QColor textFieldUnderlineEnterColor();
ZVCONTROLS_EXPORT QColor defaultTextFieldValidValueColor();
ZVCONTROLS_EXPORT QColor defaultTextFieldInvalidValueColor();
// ZVFlatButton has twelve colour getters, three parts in four situations, but nine defaults stand
// here: a pressed or hovered border and a pressed title have none of their own. QColor compares by
// value, so a new object holding the same colour does not count as a change in the button's
// Colors.
ZVCONTROLS_EXPORT QColor defaultFlatButtonBorderColor();
ZVCONTROLS_EXPORT QColor defaultFlatButtonBorderInactiveColor();
ZVCONTROLS_EXPORT QColor defaultFlatButtonBackgroundColor();
ZVCONTROLS_EXPORT QColor defaultFlatButtonPressedBackgroundColor();
ZVCONTROLS_EXPORT QColor defaultFlatButtonEnterBackgroundColor();
ZVCONTROLS_EXPORT QColor defaultFlatButtonInactiveBackgroundColor();
ZVCONTROLS_EXPORT QColor defaultFlatButtonTitleColor();
ZVCONTROLS_EXPORT QColor defaultFlatButtonEnterTitleColor();
ZVCONTROLS_EXPORT QColor defaultFlatButtonInactiveTitleColor();

}  // namespace zvcontrols
