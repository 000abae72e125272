/*
 * Wraps a line edit in a bordered box: focus changes and errors end in the box's border state, and
 * the text, tag and delegate calls are passed on to the inner field. Focus events travel from the
 * field through its responder delegate to the view, which then repaints. The base view creates the
 * box but no field, so those calls do nothing until a subclass hands one over. The plain or secure
 * view does that in its constructor and again on each switch, since it replaces the widget rather
 * than change its echo mode.
 */
#include "UIControls/HVNTextFieldView.h"

#include <QFocusEvent>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/Utilities.h"

namespace orvo {

HVNBorderedTextField::HVNBorderedTextField(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (action_ && target_) {
            // Called through a copy, since the action may call setTarget and so destroy the
            // function object that is still running.
            const auto action = action_;
            action(this);
        }
    });
}

void HVNBorderedTextField::setTarget(QObject* target, std::function<void(QObject*)> action) {
    target_ = target;
    action_ = std::move(action);
}

HVNBorderedTextFieldDelegate* HVNBorderedTextField::responder() const {
    // The interface is not a QObject, so this casts across to it. The result is null when the
    // delegate has gone or does not adopt the interface, and the focus change is then not
    // reported.
    return dynamic_cast<HVNBorderedTextFieldDelegate*>(responderDelegate_.data());
}

void HVNBorderedTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // The field's own menu or list closing: the focus never left.
    if (event->reason() == Qt::PopupFocusReason) {
        return;
    }
    if (auto* d = responder()) {
        d->borderedTextFieldDidBecomeFirstResponder(this);
    }
}

void HVNBorderedTextField::focusOutEvent(QFocusEvent* event) {
    if (event->reason() == Qt::PopupFocusReason) {
        QLineEdit::focusOutEvent(event);
        return;
    }
    if (auto* d = responder()) {
        // Told before the base handler, which can emit editingFinished, so slots on that signal
        // run when the delegate already knows of the loss.
        d->borderedTextFieldDidResignFirstResponder(this);
    }
    QLineEdit::focusOutEvent(event);
}

HVNBorderedSecureTextField::HVNBorderedSecureTextField(QWidget* parent)
    : HVNBorderedTextField(parent) {
    setEchoMode(QLineEdit::Password);
}

HVNTextFieldBaseView::HVNTextFieldBaseView(QWidget* parent) : QWidget(parent) {
    border_.normal = lightLightGrayColor();
    border_.focus = blueTextColor();
    border_.error = colorWithHex(QStringLiteral("#F93B3D"), 1);
    backgroundView_ = new ColoredView(this);
    backgroundView_->setBackgroundColor(Qt::white);
    backgroundView_->setBorderColor(border_.normal);
    backgroundView_->setCornerRadius(4);
    backgroundView_->setBorderWidth(1);
    backgroundView_->setGeometry(rect());
    edgeInsets_ = QMarginsF(leftFieldInset_ + 10, 10, rightFieldInset_ + 10, 10);
}

void HVNTextFieldBaseView::setErrorLabel(QLabel* label) {
    border_.setErrorLabel(label);
}

// Takes over a field made without a parent: the box becomes its parent and so its owner.
// textField_ has to be set before updateConstraints, which places the field it points to, and show
// comes last because setParent hides a widget.
void HVNTextFieldBaseView::setupWithBorderedTextField(HVNBorderedTextField* field) {
    field->setFrame(false);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setResponderDelegate(this);
    field->setParent(backgroundView_);
    textField_ = field;
    updateConstraints();
    field->show();
}

QString HVNTextFieldBaseView::text() const {
    return textField_ ? textField_->text() : QString();
}

void HVNTextFieldBaseView::setText(const QString& text) {
    ORVO_DCHECK_GUI_THREAD();
    if (textField_) {
        textField_->setText(text.isNull() ? QStringLiteral("") : text);
    }
}

QString HVNTextFieldBaseView::placeholder() const {
    return textField_ ? textField_->placeholderText() : QString();
}

void HVNTextFieldBaseView::setPlaceholder(const QString& placeholder) {
    if (textField_) {
        textField_->setPlaceholderText(placeholder);
        setAccessibleName(placeholder);
        textField_->setAccessibleName(placeholder);
    }
}

QObject* HVNTextFieldBaseView::textFieldDelegate() const {
    return textField_ ? textField_->delegate() : nullptr;
}

void HVNTextFieldBaseView::setTextFieldDelegate(QObject* delegate) {
    if (textField_) {
        textField_->setDelegate(delegate);
    }
}

int HVNTextFieldBaseView::tag() const {
    return textField_ ? textField_->tag() : 0;
}

void HVNTextFieldBaseView::setTag(int tag) {
    if (textField_) {
        textField_->setTag(tag);
    }
}

void HVNTextFieldBaseView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Disabled, the plain border; enabled again (without the focus, which
        // the disabling took), the error kept meanwhile shows again.
        if (isEnabled()) {
            border_.didResignFirstResponder(backgroundView_);
        } else {
            // Set on the view directly, so border_ keeps its error state for the next enabling.
            backgroundView_->setBorderColor(border_.normal);
        }
        update();
    }
}

void HVNTextFieldBaseView::setTarget(QObject* target, std::function<void(QObject*)> action) {
    if (textField_) {
        textField_->setTarget(target, std::move(action));
    }
}

void HVNTextFieldBaseView::setErrorMessage(const QString& message) {
    ORVO_DCHECK_GUI_THREAD();
    border_.setErrorMessage(message, backgroundView_);
}

void HVNTextFieldBaseView::borderedTextFieldDidBecomeFirstResponder(QLineEdit*) {
    border_.didBecomeFirstResponder(backgroundView_);
    update();
}

void HVNTextFieldBaseView::borderedTextFieldDidResignFirstResponder(QLineEdit*) {
    border_.didResignFirstResponder(backgroundView_);
    update();
}

void HVNTextFieldBaseView::updateConstraints() {
    // Resizing uses this copy, so insets stored by setEdgeInsets do not move the field until this
    // runs. With 10 on each side, a 200 by 40 box gives the field 180 by 20 at (10, 10).
    appliedInsets_ = edgeInsets_;
    layoutField();
}

void HVNTextFieldBaseView::layoutField() {
    backgroundView_->setGeometry(rect());
    if (textField_) {
        textField_->setGeometry(
            QRectF(backgroundView_->rect()).marginsRemoved(appliedInsets_).toRect());
    }
}

void HVNTextFieldBaseView::resizeEvent(QResizeEvent*) {
    layoutField();
}

HVNTextFieldView::HVNTextFieldView(QWidget* parent) : HVNTextFieldBaseView(parent) {
    updateTextField();
}

void HVNTextFieldView::setSecure(bool secure) {
    ORVO_DCHECK_GUI_THREAD();
    // An unchanged value keeps the present widget. A real change makes a new one, so pointers got
    // from textField() earlier must not be kept across it.
    if (secure == secure_) {
        return;
    }
    secure_ = secure;
    updateTextField();
}

void HVNTextFieldView::updateTextField() {
    QString text = QStringLiteral("");
    QObject* delegate = nullptr;
    QWidget* before = nullptr;
    HVNBorderedTextField* old = textField();
    if (old != nullptr) {
        text = old->text();
        delegate = old->delegate();
        // The focusable widget the chain reaches just before the field.
        for (QWidget* w = old->previousInFocusChain(); w != old; w = w->previousInFocusChain()) {
            // The chain is a ring that also holds widgets taking no focus, so those are passed
            // over; back at the old field the search ends with no neighbour. It has to run before
            // the old field is detached, which takes it out of this chain.
            if (w->focusPolicy() != Qt::NoFocus) {
                before = w;
                break;
            }
        }
    }
    // Read before the field is detached, which takes its focus away.
    const bool hadFocus = old != nullptr && old->hasFocus();
    HVNBorderedTextField* field =
        secure_ ? new HVNBorderedSecureTextField() : new HVNBorderedTextField();
    if (old != nullptr) {
        // Cut first, so the focus loss on detaching does not reach the view. Deletion is deferred
        // because this may be running inside one of the old field's own signals.
        old->setResponderDelegate(nullptr);
        old->setParent(nullptr);
        old->deleteLater();
    }
    setupWithBorderedTextField(field);
    field->setText(text);
    field->setDelegate(delegate);
    if (before != nullptr && before != field) {
        QWidget::setTabOrder(before, field);
    }
    // The reason is not the popup one, so focusInEvent reports the focus and the border state
    // hears of it again.
    if (hadFocus) {
        field->setFocus(Qt::OtherFocusReason);
    }
}

// Counts the stored insets, applied or not: a field hint of 22 with 10 above and below gives a
// height of 42. Without a field, 20 is used for the hint.
QSize HVNTextFieldBaseView::sizeHint() const {
    const int field = textField_ ? textField_->sizeHint().height() : 20;
    return QSize(200, field + qRound(edgeInsets_.top() + edgeInsets_.bottom()));
}

}  // namespace orvo
