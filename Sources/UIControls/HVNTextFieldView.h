// The boxed single-line input: a white rounded box whose border shows
// normal, focus and error colours, a field inside it at `edgeInsets`, and an
// error label the owner places under the box.
#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QMarginsF>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "UIControls/BoxBorderState.h"

#include "UIControls/ColoredView.h"

namespace orvo {

class HVNBorderedTextFieldDelegate {
public:
    virtual ~HVNBorderedTextFieldDelegate() = default;
    virtual void borderedTextFieldDidBecomeFirstResponder(QLineEdit* /*field*/) {}
    virtual void borderedTextFieldDidResignFirstResponder(QLineEdit* /*field*/) {}
};

// A line edit that reports gaining and losing the keyboard focus to its
// responder delegate (held weakly: a QObject adopting the interface).
class HVNBorderedTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit HVNBorderedTextField(QWidget* parent = nullptr);

    QObject* responderDelegate() const { return responderDelegate_; }
    void setResponderDelegate(QObject* delegate) { responderDelegate_ = delegate; }
    // The owner's delegate of the field (held weakly).
    QObject* delegate() const { return delegate_; }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // Runs on Return (the field's action), while the target lives.
    void setTarget(QObject* target, std::function<void(QObject* sender)> action);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    HVNBorderedTextFieldDelegate* responder() const;

    QPointer<QObject> responderDelegate_;
    QPointer<QObject> delegate_;
    QPointer<QObject> target_;
    std::function<void(QObject*)> action_;
    int tag_ = 0;
};

// The same with its text hidden.
class HVNBorderedSecureTextField : public HVNBorderedTextField {
    Q_OBJECT

public:
    explicit HVNBorderedSecureTextField(QWidget* parent = nullptr);
};

class HVNTextFieldBaseView : public QWidget, public HVNBorderedTextFieldDelegate {
    Q_OBJECT

public:
    explicit HVNTextFieldBaseView(QWidget* parent = nullptr);

    HVNBorderedTextField* textField() const { return textField_; }
    ColoredView* backgroundView() const { return backgroundView_; }
    QLabel* errorLabel() const { return border_.errorLabel(); }
    // The label under the box (the owner's; hidden here).
    void setErrorLabel(QLabel* label);

    QString text() const;
    // A null string sets the empty string.
    void setText(const QString& text);
    QString placeholder() const;
    void setPlaceholder(const QString& placeholder);
    QObject* textFieldDelegate() const;
    void setTextFieldDelegate(QObject* delegate);
    int tag() const;
    void setTag(int tag);
    void setTarget(QObject* target, std::function<void(QObject* sender)> action);

    // A null string clears the error; any other (also empty) shows it.
    void setErrorMessage(const QString& message);
    bool isErrorOn() const { return border_.errorOn; }

    QColor normalBorderColor() const { return border_.normal; }
    void setNormalBorderColor(const QColor& color) { border_.normal = color; }
    QColor focusBorderColor() const { return border_.focus; }
    void setFocusBorderColor(const QColor& color) { border_.focus = color; }
    QColor errorBorderColor() const { return border_.error; }
    void setErrorBorderColor(const QColor& color) { border_.error = color; }

    QMarginsF edgeInsets() const { return edgeInsets_; }
    // Stored only: applied by the next `updateConstraints`.
    void setEdgeInsets(const QMarginsF& insets) { edgeInsets_ = insets; }
    double leftFieldInset() const { return leftFieldInset_; }
    void setLeftFieldInset(double inset) { leftFieldInset_ = inset; }
    double rightFieldInset() const { return rightFieldInset_; }
    void setRightFieldInset(double inset) { rightFieldInset_ = inset; }
    // Places the field in the box at the stored insets.
    void updateConstraints();

    void borderedTextFieldDidBecomeFirstResponder(QLineEdit* field) override;
    void borderedTextFieldDidResignFirstResponder(QLineEdit* field) override;
    // The field's height and a default width, with the insets.
    QSize sizeHint() const override;

protected:
    void setupWithBorderedTextField(HVNBorderedTextField* field);
    void resizeEvent(QResizeEvent* event) override;
    // Disabled (also through QWidget): the border turns normal.
    void changeEvent(QEvent* event) override;

private:
    void layoutField();

    ColoredView* backgroundView_ = nullptr;
    HVNBorderedTextField* textField_ = nullptr;
    BoxBorderState border_;
    QMarginsF edgeInsets_, appliedInsets_;
    double leftFieldInset_ = 0;
    double rightFieldInset_ = 0;
};

// The boxed field that switches between plain and secure text.
class HVNTextFieldView : public HVNTextFieldBaseView {
    Q_OBJECT

public:
    explicit HVNTextFieldView(QWidget* parent = nullptr);

    bool secure() const { return secure_; }
    // A change replaces the field, keeping its text, delegate and tab place.
    void setSecure(bool secure);

private:
    void updateTextField();

    bool secure_ = false;
};

}  // namespace orvo
