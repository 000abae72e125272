// The screen-reader interface of the application's buttons: Press, and
// Toggle on an on/off button, click the button, so that what its click
// does runs (Qt's own Toggle flips the state without a click).
#pragma once

#include "ZVControls/ZVControlsExport.h"

class QAbstractButton;
class QAccessibleInterface;

namespace zvcontrols {

// The role a reader is told: from the button (a check box when on/off, a
// radio button when exclusive, a menu button with a menu), or a push
// button always (an on/off button that looks like one).
enum class ButtonRole { FromButton, PushButton };

// The interface installButtonAccessibility gives `button`, for a factory of
// a button class that keeps the push-button role.
ZVCONTROLS_EXPORT QAccessibleInterface* makeButtonAccessible(QAbstractButton* button,
                                                             ButtonRole role);

// Makes every QAbstractButton answer screen readers so from now on; once
// a QApplication exists, before the buttons are first read. Calls after
// the first do nothing.
ZVCONTROLS_EXPORT void installButtonAccessibility();

}  // namespace zvcontrols
