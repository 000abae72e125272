// The drawn combo box (the pop-up button's band in its own colours, the
// value or a placeholder) reporting focus changes, and its boxed view with
// the normal, focus and error border of the text inputs.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include "UIControls/BoxBorderState.h"

#include "UIControls/ColoredView.h"
#include "UIControls/HVNPopUpButton.h"

namespace orvo {

class HVNComboBox;

// Focus notices with empty bodies, so an adopter overrides just those it needs. The combo box
// stores its delegate as a QObject and casts it to this interface, so an adopter must derive from
// both.
class HVNComboBoxResponderDelegate {
public:
    virtual ~HVNComboBoxResponderDelegate() = default;
    virtual void comboBoxTextFieldDidBecomeFirstResponder(HVNComboBox* /*comboBox*/) {}
    virtual void comboBoxTextFieldDidResignFirstResponder(HVNComboBox* /*comboBox*/) {}
};

// Keeps the shown value beside QComboBox's current index; the two may disagree after
// setStringValue().
class HVNComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit HVNComboBox(QWidget* parent = nullptr);

    QColor arrowColor() const { return arrowColor_; }
    void setArrowColor(const QColor& color);
    QColor tileColor() const { return tileColor_; }
    void setTileColor(const QColor& color);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    QImage buttonImage() const { return buttonImage_; }
    void setButtonImage(const QImage& image);
    QColor disableColor() const { return disableColor_; }
    QColor placeholderTextColor() const { return placeholderTextColor_; }
    // Held weakly: a QObject adopting the delegate interface.
    QObject* responderDelegate() const { return responderDelegate_; }
    void setResponderDelegate(QObject* delegate) { responderDelegate_ = delegate; }

    // The shown value: typed text when editable, else the last chosen or set.
    QString stringValue() const;
    void setStringValue(const QString& value);
    QObject* target() const { return target_; }
    // Replaces the earlier target and action together. With a null target the action runs on each
    // choice; with a target given, it stops running once that object is destroyed. The target is
    // not passed to the action, which receives the combo box.
    void setTarget(QObject* target, ControlAction action);

    // Built afresh from the present colours, value and enabled state, so a change to one of them
    // shows at the next paint.
    ChooserBand::Look look() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    HVNComboBoxResponderDelegate* responder() const;

    // When the box is disabled, disableColor_ stands in for the border, tile and text colours; the
    // arrow keeps its own.
    QColor arrowColor_, tileColor_, borderColor_, disableColor_, placeholderTextColor_;
    QImage buttonImage_;
    QPointer<QObject> responderDelegate_;
    // Not the source of stringValue() while the box is editable: the line edit is read then.
    QString stringValue_;
    QPointer<QObject> target_;
    // Tells "no target was given" from "the target has been destroyed", as target_ is null in both
    // cases.
    bool hasTarget_ = false;
    ControlAction action_;
};

// Acts as the delegate of its own combo box; whoever replaces that delegate on comboBox() cuts the
// border off from focus changes.
class HVNComboBoxView : public QWidget, public HVNComboBoxResponderDelegate {
    Q_OBJECT

public:
    explicit HVNComboBoxView(QWidget* parent = nullptr);

    HVNComboBox* comboBox() const { return comboBox_; }
    ColoredView* backgroundView() const { return backgroundView_; }
    QLabel* errorLabel() const { return border_.errorLabel(); }
    void setErrorLabel(QLabel* label);

    QString text() const { return comboBox_->stringValue(); }
    // A null string sets the empty string.
    void setText(const QString& text);
    QString placeholder() const { return comboBox_->placeholderText(); }
    void setPlaceholder(const QString& placeholder);
    QObject* comboBoxDelegate() const { return comboBoxDelegate_; }
    void setComboBoxDelegate(QObject* delegate) { comboBoxDelegate_ = delegate; }
    QAbstractItemModel* comboBoxDataSource() const { return comboBox_->model(); }
    // The model must not be null. The combo box does not adopt it, so its owner has to keep it
    // alive while it is in use.
    void setComboBoxDataSource(QAbstractItemModel* model) { comboBox_->setModel(model); }
    void setTarget(QObject* target, ControlAction action);

    void setErrorMessage(const QString& message);
    bool isErrorOn() const { return border_.errorOn; }
    QColor normalBorderColor() const { return border_.normal; }
    QColor focusBorderColor() const { return border_.focus; }
    QColor errorBorderColor() const { return border_.error; }

    QMarginsF edgeInsets() const { return edgeInsets_; }
    // Stored only: applied by the next `updateConstraints`.
    void setEdgeInsets(const QMarginsF& insets) { edgeInsets_ = insets; }
    // Call after setEdgeInsets() to move the combo box; it also lays the children out again at the
    // present size.
    void updateConstraints();

    void comboBoxTextFieldDidBecomeFirstResponder(HVNComboBox* comboBox) override;
    void comboBoxTextFieldDidResignFirstResponder(HVNComboBox* comboBox) override;
    // The 24-point band with the insets.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutComboBox();

    // Owned through Qt parents: this view owns the background, which owns the combo box.
    ColoredView* backgroundView_ = nullptr;
    HVNComboBox* comboBox_ = nullptr;
    QPointer<QObject> comboBoxDelegate_;
    BoxBorderState border_;
    // The insets as set and those the layout uses. A resize between setEdgeInsets() and
    // updateConstraints() still lays out with the applied ones, while sizeHint() already counts
    // the new ones.
    QMarginsF edgeInsets_, appliedInsets_;
};

}  // namespace orvo
