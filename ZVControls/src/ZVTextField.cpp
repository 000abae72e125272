#include "ZVControls/ZVTextField.h"

#include <QFocusEvent>
#include <QPainter>

#include "ZVControls/ZVColorUtilities.h"
#include "ZVControls/ZVEmailValidation.h"

namespace zvcontrols {

ZVTextField::ZVTextField(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::editingFinished, this, &ZVTextField::action);
}

QColor ZVTextField::validColor() const {
    return valid_.isValid() ? valid_ : defaultTextFieldValidValueColor();
}
QColor ZVTextField::invalidColor() const {
    return invalid_.isValid() ? invalid_ : defaultTextFieldInvalidValueColor();
}

QColor ZVTextField::textColor() const {
    return palette().color(QPalette::Text);
}

void ZVTextField::setTextColor(const QColor& c) {
    QPalette p = palette();
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

void ZVTextField::storeValue(const QString& s) {
    if (!s.isEmpty()) {
        value_ = s;
    } else {
        value_.reset();
    }
}

void ZVTextField::setControlStringValue(const QString& s) {
    if (!s.isEmpty()) {
        setText(s);
    } else {
        setText(required_ ? QStringLiteral("*") : QString());
    }
    storeValue(s);
    recolour();
}

void ZVTextField::setValue(const QString& s) {
    storeValue(s);
    recolour();
}

void ZVTextField::recolour() {
    setTextColor(validateValue() ? validColor() : invalidColor());
}

void ZVTextField::action() {
    if (!hasValue() && required_) {
        setText(QStringLiteral("*"));
    }
    // This path uses fixed colours.
    setTextColor(validateValue() ? QColor(Qt::black) : QColor(Qt::red));
}

void ZVTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    expectingCurrentEditor_ = false;
    becameFirstResponder();
}

void ZVTextField::becameFirstResponder() {
    firstResponder_ = true;
    // The "*" placeholder goes while the user types.
    if (!hasValue()) {
        setText(QString());
    }
}

void ZVTextField::focusOutEvent(QFocusEvent* event) {
    expectingCurrentEditor_ = true;
    // Emits editingFinished: the action runs first.
    QLineEdit::focusOutEvent(event);
    textDidEndEditing();
}

void ZVTextField::textDidEndEditing() {
    firstResponder_ = false;
}

bool ZVRegistrarTextField::validateValue() const {
    return value() && isRegistrarAddressValid(*value());
}

bool ZVSipUriTextField::validateValue() const {
    return value() && isURIValid(*value());
}

bool ZVEmailTextField::validateValue() const {
    return hasValue() && isEmailAddressValid(*value());
}

ZVUnderlinedTextField::ZVUnderlinedTextField(QWidget* parent) : ZVTextField(parent) {
    setup();
}

void ZVUnderlinedTextField::setup() {
    setFrame(false);
    setRequiredValue(false);
    setAttribute(Qt::WA_Hover);
    originalBackground_ = panelBackgroundColor();
}

QColor ZVUnderlinedTextField::stateColor() const {
    return state_.isValid() ? state_ : textFieldUnderlineColor();
}
QColor ZVUnderlinedTextField::enterColor() const {
    return enter_.isValid() ? enter_ : textFieldUnderlineEnterColor();
}
QColor ZVUnderlinedTextField::editColor() const {
    return edit_.isValid() ? edit_ : QColor(Qt::black);
}

void ZVUnderlinedTextField::paintEvent(QPaintEvent* event) {
    // Clear while enabled, the original background while disabled.
    QPalette p = palette();
    const QColor background = isEnabled() ? QColor(Qt::transparent) : originalBackground_;
    if (p.color(QPalette::Base) != background) {
        p.setColor(QPalette::Base, background);
        setPalette(p);
    }
    QLineEdit::paintEvent(event);
    if (!underline_) {
        underline_ = stateColor();
    }
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), *underline_);
}

void ZVUnderlinedTextField::enterEvent(QEnterEvent* event) {
    ZVTextField::enterEvent(event);
    if (isEnabled()) {
        underline_ = isFirstResponder() ? editColor() : enterColor();
    }
    update();
}

void ZVUnderlinedTextField::leaveEvent(QEvent* event) {
    ZVTextField::leaveEvent(event);
    if (isEnabled()) {
        underline_ = isFirstResponder() ? editColor() : stateColor();
    }
    update();
}

void ZVUnderlinedTextField::becameFirstResponder() {
    ZVTextField::becameFirstResponder();
    if (isFirstResponder()) {
        underline_ = editColor();
    }
}

void ZVUnderlinedTextField::textDidEndEditing() {
    ZVTextField::textDidEndEditing();
    underline_ = stateColor();
    setTextColor(stateColor());
    update();
}

}  // namespace zvcontrols
