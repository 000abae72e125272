// The boxed multi-line input: the box and border colours of the single-line
// one around a text view that shows a placeholder while empty and unfocused.
#pragma once

#include <QColor>
#include <QLabel>
#include <QMarginsF>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include "UIControls/BoxBorderState.h"

#include "UIControls/ColoredView.h"

namespace orvo {

class HVNPlaceHolderTextView;

class HVNPlaceHolderTextViewDelegate {
public:
    virtual ~HVNPlaceHolderTextViewDelegate() = default;
    virtual void placeHolderTextViewDidBecomeFirstResponder(HVNPlaceHolderTextView* /*view*/) {}
    virtual void placeHolderTextViewDidResignFirstResponder(HVNPlaceHolderTextView* /*view*/) {}
};

// A text view (its own scroll view) with a placeholder in a colour.
class HVNPlaceHolderTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit HVNPlaceHolderTextView(QWidget* parent = nullptr);

    QString placeHolderString() const { return placeHolderString_; }
    QColor placeHolderColor() const { return placeHolderColor_; }
    void setPlaceHolderString(const QString& text, const QColor& color);
    // Held weakly: a QObject adopting the delegate interface.
    QObject* responderDelegate() const { return responderDelegate_; }
    void setResponderDelegate(QObject* delegate) { responderDelegate_ = delegate; }
    // Whether the placeholder is drawn now.
    bool showsPlaceHolder() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    HVNPlaceHolderTextViewDelegate* responder() const;

    QString placeHolderString_;
    QColor placeHolderColor_;
    QPointer<QObject> responderDelegate_;
};

class HVNBorderedTextView : public QWidget, public HVNPlaceHolderTextViewDelegate {
    Q_OBJECT

public:
    explicit HVNBorderedTextView(QWidget* parent = nullptr);

    HVNPlaceHolderTextView* textView() const { return textView_; }
    // The text view scrolls itself: its own scroll area.
    QAbstractScrollArea* scrollView() const { return textView_; }
    ColoredView* backgroundView() const { return backgroundView_; }
    QLabel* errorLabel() const { return border_.errorLabel(); }
    void setErrorLabel(QLabel* label);

    QString text() const;
    // A null string sets the empty string.
    void setText(const QString& text);
    QString placeholder() const;
    // Shown in light grey.
    void setPlaceholder(const QString& placeholder);
    QObject* textViewDelegate() const { return textViewDelegate_; }
    void setTextViewDelegate(QObject* delegate) { textViewDelegate_ = delegate; }

    void setErrorMessage(const QString& message);
    bool isErrorOn() const { return border_.errorOn; }
    QColor normalBorderColor() const { return border_.normal; }
    void setNormalBorderColor(const QColor& color) { border_.normal = color; }
    QColor focusBorderColor() const { return border_.focus; }
    void setFocusBorderColor(const QColor& color) { border_.focus = color; }
    QColor errorBorderColor() const { return border_.error; }
    void setErrorBorderColor(const QColor& color) { border_.error = color; }

    QMarginsF edgeInsets() const { return edgeInsets_; }
    void setEdgeInsets(const QMarginsF& insets) { edgeInsets_ = insets; }
    void updateConstraints();

    void placeHolderTextViewDidBecomeFirstResponder(HVNPlaceHolderTextView* view) override;
    void placeHolderTextViewDidResignFirstResponder(HVNPlaceHolderTextView* view) override;
    // The text view's initial 200 x 100 with the insets.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutScrollView();

    ColoredView* backgroundView_ = nullptr;
    HVNPlaceHolderTextView* textView_ = nullptr;
    QPointer<QObject> textViewDelegate_;
    BoxBorderState border_;
    QMarginsF edgeInsets_, appliedInsets_;
};

}  // namespace orvo
