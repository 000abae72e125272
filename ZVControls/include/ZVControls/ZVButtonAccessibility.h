// The screen-reader interface of the application's buttons: Press, and
// Toggle on an on/off button, click the button, so that what its click
// does runs (Qt's own Toggle flips the state without a click).
#pragma once

#include <functional>

#include "ZVControls/ZVControlsExport.h"

class QAbstractButton;
class QAccessibleInterface;
class QWidget;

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

// Runs a screen reader's action on `widget` from the event loop, after the
// reader's request is answered: a dialog it opens or a view it replaces
// does not hold the request, and its handler may delete the widget. Dropped
// when the widget is deleted or disabled by then.
ZVCONTROLS_EXPORT void queueAccessibleAction(QWidget* widget, std::function<void()> action);

}  // namespace zvcontrols
