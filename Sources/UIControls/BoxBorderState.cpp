#include "UIControls/BoxBorderState.h"

#include <QLabel>

#include "UIControls/ColoredView.h"

namespace orvo {

void BoxBorderState::setErrorMessage(const QString& message, QLabel* label, ColoredView* box) {
    const bool on = !message.isNull();
    if (label != nullptr) {
        label->setText(on ? message : QStringLiteral(""));
        label->setVisible(on);
    }
    box->setBorderColor(on ? error : normal);
    errorOn = on;
}

void BoxBorderState::didBecomeFirstResponder(ColoredView* box) const {
    box->setBorderColor(errorOn ? error : focus);
}

void BoxBorderState::didResignFirstResponder(ColoredView* box) const {
    box->setBorderColor(errorOn ? error : normal);
}

}  // namespace orvo
