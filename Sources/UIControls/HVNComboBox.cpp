/*
 * Paints a combo box as a chooser band and wraps it in a box whose border follows focus and
 * errors. The shown value is a string of its own, updated when the current item changes or when
 * code sets it, and look() turns it into what paintEvent() draws. Focus changes go from the combo
 * box to its delegate, here the boxed view, which passes them to BoxBorderState. A choice by the
 * user also runs the action given to setTarget().
 */
#include "UIControls/HVNComboBox.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/PlatformHelpers.h"
#include "UIControls/Utilities.h"

namespace orvo {

HVNComboBox::HVNComboBox(QWidget* parent) : QComboBox(parent) {
    installChooserAccessibility();
    setEditable(false);
    arrowColor_ = Qt::white;
    tileColor_ = colorWithHex(QStringLiteral("#00a6ff"), 1);
    borderColor_ = colorWithHex(QStringLiteral("#00a6ff"), 1);
    disableColor_ = colorWithHex(QStringLiteral("#b4b5bd"), 1);
    placeholderTextColor_ = colorWithHex(QStringLiteral("#A7B0C0"), 1);
    // The shown value follows the current item, however it became current
    // (filled, chosen by code or by the user).
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An editable box shows its line edit's text instead. An index of -1 gives an empty
        // string, which lets the placeholder appear.
        if (!isEditable()) {
            stringValue_ = itemText(index);
            update();
        }
    });
    // Sent for a user's choice only, even when the current item is picked again. Picking it again
    // therefore restores the item's text after setStringValue() has replaced it, and runs the
    // action, which index changes made by code do not.
    connect(this, &QComboBox::activated, this, [this](int index) {
        stringValue_ = itemText(index);
        update();
        if (action_ && (!hasTarget_ || target_)) {
            // Runs a copy, since the action may call setTarget() and replace action_ while it is
            // still running.
            const auto action = action_;
            action(this);
        }
    });
}

void HVNComboBox::setArrowColor(const QColor& color) {
    arrowColor_ = color;
    update();
}

void HVNComboBox::setTileColor(const QColor& color) {
    tileColor_ = color;
    update();
}

void HVNComboBox::setBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void HVNComboBox::setButtonImage(const QImage& image) {
    buttonImage_ = image;
    update();
}

QString HVNComboBox::stringValue() const {
    return isEditable() && lineEdit() ? lineEdit()->text() : stringValue_;
}

// The current index stays as it is, so the value need not be an item of the list.
void HVNComboBox::setStringValue(const QString& value) {
    stringValue_ = value;
    if (isEditable() && lineEdit()) {
        lineEdit()->setText(value);
    }
    update();
}

void HVNComboBox::setTarget(QObject* target, ControlAction action) {
    target_ = target;
    hasTarget_ = target != nullptr;
    action_ = std::move(action);
}

ChooserBand::Look HVNComboBox::look() const {
    const bool enabled = isEnabled();
    ChooserBand::Look look;
    look.fill = Qt::white;
    look.border = enabled ? borderColor_ : disableColor_;
    look.tile = enabled ? tileColor_ : disableColor_;
    look.arrow = arrowColor_;
    look.image = buttonImage_;
    look.font = font();
    // An editable box's line edit shows the typed text itself.
    const QString value = isEditable() ? QString() : stringValue_;
    // The value comes first, then the placeholder; an editable box or one with neither gets no
    // title from here. Disabled, either one is drawn in disableColor_.
    if (!value.isEmpty()) {
        look.title = value;
        look.text = enabled ? palette().color(QPalette::Text) : disableColor_;
    } else if (!isEditable() && !placeholderText().isEmpty()) {
        look.title = placeholderText();
        look.text = enabled ? placeholderTextColor_ : disableColor_;
    }
    return look;
}

void HVNComboBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ChooserBand::paint(painter, QRectF(rect()), look());
}

HVNComboBoxResponderDelegate* HVNComboBox::responder() const {
    return dynamic_cast<HVNComboBoxResponderDelegate*>(responderDelegate_.data());
}

void HVNComboBox::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    // The field's own menu or list closing: the focus never left.
    if (event->reason() == Qt::PopupFocusReason) {
        return;
    }
    if (auto* d = responder()) {
        d->comboBoxTextFieldDidBecomeFirstResponder(this);
    }
}

void HVNComboBox::focusOutEvent(QFocusEvent* event) {
    // The box's own list takes the focus for this reason. The delegate is not told, so the
    // surrounding box keeps its focus border while the list is open, matching the early return in
    // focusInEvent().
    if (event->reason() == Qt::PopupFocusReason) {
        QComboBox::focusOutEvent(event);
        return;
    }
    if (auto* d = responder()) {
        d->comboBoxTextFieldDidResignFirstResponder(this);
    }
    QComboBox::focusOutEvent(event);
}

HVNComboBoxView::HVNComboBoxView(QWidget* parent) : QWidget(parent) {
    border_.normal = lightLightGrayColor();
    border_.focus = blueTextColor();
    border_.error = colorWithHex(QStringLiteral("#F93B3D"), 1);
    backgroundView_ = new ColoredView(this);
    backgroundView_->setBackgroundColor(Qt::white);
    backgroundView_->setBorderColor(border_.normal);
    backgroundView_->setCornerRadius(4);
    backgroundView_->setBorderWidth(1);
    edgeInsets_ = QMarginsF(10, 10, 10, 10);
    comboBox_ = new HVNComboBox(backgroundView_);
    comboBox_->setFrame(false);
    comboBox_->setResponderDelegate(this);
    const QIcon arrow = hvnImageNamed(QStringLiteral("combobox_arrow_down"));
    // Without the picture buttonImage_ stays null, and the band is painted from a look with a null
    // image.
    if (!arrow.isNull()) {
        comboBox_->setButtonImage(arrow.pixmap(QSize(16, 16), 2.0).toImage());
    }
    // White on the white background hides the band's own border, leaving the one of the
    // surrounding box.
    comboBox_->setBorderColor(Qt::white);
    updateConstraints();
}

void HVNComboBoxView::setErrorLabel(QLabel* label) {
    border_.setErrorLabel(label);
}

void HVNComboBoxView::setText(const QString& text) {
    ORVO_DCHECK_GUI_THREAD();
    comboBox_->setStringValue(text.isNull() ? QStringLiteral("") : text);
}

void HVNComboBoxView::setPlaceholder(const QString& placeholder) {
    comboBox_->setPlaceholderText(placeholder);
    comboBox_->setAccessibleName(placeholder);
}

void HVNComboBoxView::setTarget(QObject* target, ControlAction action) {
    comboBox_->setTarget(target, std::move(action));
}

void HVNComboBoxView::setErrorMessage(const QString& message) {
    ORVO_DCHECK_GUI_THREAD();
    border_.setErrorMessage(message, backgroundView_);
}

void HVNComboBoxView::comboBoxTextFieldDidBecomeFirstResponder(HVNComboBox*) {
    border_.didBecomeFirstResponder(backgroundView_);
}

void HVNComboBoxView::comboBoxTextFieldDidResignFirstResponder(HVNComboBox*) {
    border_.didResignFirstResponder(backgroundView_);
}

void HVNComboBoxView::updateConstraints() {
    appliedInsets_ = edgeInsets_;
    layoutComboBox();
}

void HVNComboBoxView::layoutComboBox() {
    backgroundView_->setGeometry(rect());
    // With insets of 10, a view of 200 x 44 leaves the combo box 180 x 24, the band height that
    // sizeHint() counts on.
    comboBox_->setGeometry(QRectF(backgroundView_->rect()).marginsRemoved(appliedInsets_).toRect());
}

void HVNComboBoxView::resizeEvent(QResizeEvent*) {
    layoutComboBox();
}

QSize HVNComboBoxView::sizeHint() const {
    return QSize(200, 24 + qRound(edgeInsets_.top() + edgeInsets_.bottom()));
}

}  // namespace orvo
