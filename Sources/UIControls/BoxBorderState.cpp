/*
 * Chooses the box's border colour from the error flag and the focus events, and keeps the label in
 * step. The flag outlasts focus changes; only setErrorMessage changes it here.
 */
#include "UIControls/BoxBorderState.h"

#include "UIControls/ColoredView.h"

namespace orvo {

void BoxBorderState::setErrorLabel(QLabel* label) {
    label_ = label;
    if (label != nullptr) {
        // Messages may quote what was typed or what a server answered.
        label->setTextFormat(Qt::PlainText);
        label->setVisible(errorOn);
    }
}

void BoxBorderState::setErrorMessage(const QString& message, ColoredView* box) {
    // Null, not empty, decides: an empty non-null message still turns the error border on.
    const bool on = !message.isNull();
    if (label_) {
        label_->setText(on ? message : QStringLiteral(""));
        label_->setVisible(on);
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
