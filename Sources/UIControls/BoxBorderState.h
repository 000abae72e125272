#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QString>

namespace orvo {

class ColoredView;

// The border of a boxed input: normal, focused or in error (error wins over focus).
class BoxBorderState {
public:
    QColor normal, focus, error;
    bool errorOn = false;

    QLabel* errorLabel() const { return label_; }
    // The owner's label under the box: shown only while in error.
    void setErrorLabel(QLabel* label);
    // A null message clears the error; the label (if any) shows the message.
    void setErrorMessage(const QString& message, ColoredView* box);
    void didBecomeFirstResponder(ColoredView* box) const;
    void didResignFirstResponder(ColoredView* box) const;

private:
    QPointer<QLabel> label_;
};

}  // namespace orvo
