#pragma once

#include <QColor>
#include <QString>

class QLabel;

namespace orvo {

class ColoredView;

// The border of a boxed input: normal, focused or in error (error wins over focus).
struct BoxBorderState {
    QColor normal, focus, error;
    bool errorOn = false;

    // A null message clears the error; the label (if any) shows the message.
    void setErrorMessage(const QString& message, QLabel* label, ColoredView* box);
    void didBecomeFirstResponder(ColoredView* box) const;
    void didResignFirstResponder(ColoredView* box) const;
};

}  // namespace orvo
