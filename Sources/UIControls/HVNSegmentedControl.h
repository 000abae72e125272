// A two-segment switch of two flat buttons: the selected segment filled
// with the active colour and titled in the normal colour, the other the
// reverse; the user's changes go to the delegate.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <memory>

#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNSegmentedControlDelegate.h"

namespace orvo {

class HVNSegmentedControl : public ColoredView {
    Q_OBJECT

public:
    explicit HVNSegmentedControl(QWidget* parent = nullptr);

    HVNFlatButton* button1() const { return button1_; }
    HVNFlatButton* button2() const { return button2_; }
    const QList<QPointer<HVNFlatButton>>& buttons() const { return buttons_; }

    long selectedSegmentIndex() const { return selectedSegmentIndex_; }
    // 0 or 1; any other index is logged and ignored. The delegate is not told.
    void setSelectedSegmentIndex(long index);
    HVNFlatButton* selectedSegmentButton() const { return selectedSegmentButton_; }
    void setSelectedSegmentButton(HVNFlatButton* button);
    bool isEnabled() const { return enable_; }
    void setEnable(bool enable);
    QColor activeColor() const { return activeColor_; }
    void setActiveColor(const QColor& color);
    // Takes effect at the next restyling.
    QColor normalColor() const { return normalColor_; }
    void setNormalColor(const QColor& color) { normalColor_ = color; }
    QString firstTitle() const { return firstTitle_; }
    void setFirstTitle(const QString& title);
    QString secondTitle() const { return secondTitle_; }
    void setSecondTitle(const QString& title);
    std::weak_ptr<HVNSegmentedControlDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<HVNSegmentedControlDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // The segments' action: a segment other than the selected one becomes
    // selected and the delegate is told.
    void buttonAction(HVNFlatButton* segment);
    void updateButtons();
    // Two equal segments, each its longer title with 8 points either side.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setup();

    QPointer<HVNFlatButton> button1_;
    QPointer<HVNFlatButton> button2_;
    QList<QPointer<HVNFlatButton>> buttons_;
    long selectedSegmentIndex_ = -1;
    QPointer<HVNFlatButton> selectedSegmentButton_;
    bool enable_ = true;
    QColor activeColor_;
    QColor normalColor_;
    QString firstTitle_, secondTitle_;
    std::weak_ptr<HVNSegmentedControlDelegate> delegate_;
};

}  // namespace orvo
