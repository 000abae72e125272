// The hint properties every view controller answers (the defaults here), and
// how the call window's hint queue reads them from any widget.
#pragma once

#include <QColor>
#include <QMarginsF>

class QWidget;

namespace orvo {

class CallHintPopupViewController {
public:
    virtual ~CallHintPopupViewController() = default;

    // Seconds; below 1 the popup stays until it is closed.
    virtual double autoHideTimeInterval() const { return 5.0; }
    // 0 normal, 1 high.
    virtual unsigned hintPriority() const { return 0; }
    // Top 24, left 32, bottom 24, right 32 (QMarginsF(left, top, right, bottom)).
    virtual QMarginsF contentInsets() const { return QMarginsF(32, 24, 32, 24); }
    // Points; below 1: no fixed width.
    virtual double fixedContentWidth() const { return 264; }
    // An invalid colour is none.
    virtual QColor hintBackgroundColor() const { return {}; }
    virtual QColor hintBorderColor() const { return {}; }
    virtual double hintBorderWidth() const { return 0; }
    virtual QColor infoTextColor() const { return {}; }
    // Nothing by default.
    virtual void closePopup() {}
};

// The widget's answers when it has hint properties of its own, else the
// defaults above.
const CallHintPopupViewController& hintProperties(const QWidget* controller);
// Asks the widget to close its popup (nothing for one without properties).
void closeHintPopup(QWidget* controller);

}  // namespace orvo
