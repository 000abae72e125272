/*
 * Cross-casts a plain widget to the hint interface at run time; a null widget, or one without the
 * interface, gets the shared defaults or no close.
 */
#include "Call/CallHintPopupViewController.h"

#include <QWidget>

namespace orvo {

const CallHintPopupViewController& hintProperties(const QWidget* controller) {
    static const CallHintPopupViewController defaults;
    const auto* own = dynamic_cast<const CallHintPopupViewController*>(controller);
    return own ? *own : defaults;
}

void closeHintPopup(QWidget* controller) {
    if (auto* own = dynamic_cast<CallHintPopupViewController*>(controller)) {
        own->closePopup();
    }
}

}  // namespace orvo
