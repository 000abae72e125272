/*
 * Builds a row of round window buttons and sends their clicks to a target object by method name.
 * Giving the group a non-empty action creates the matching button, a different one replaces it and
 * an empty one removes it. A click runs send(), which looks the name up in the target's
 * meta-object. The group tracks the mouse for the whole row, and its buttons ask it whether to
 * show their symbols, so a hover change must repaint them all. A plain separator line widget is
 * implemented here as well.
 */
#include "UIControls/HVNStandardButtonsGroup.h"

#include <ZVControls/ZVFocusRing.h>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// Light grey: a disabled button.
const QColor kDisabled(0xAA, 0xAA, 0xAA);

QColor kindColor(HVNStandardWindowButton::Kind kind) {
    switch (kind) {
        case HVNStandardWindowButton::Kind::Close:
            return QColor(0xFF, 0x5F, 0x57);
        case HVNStandardWindowButton::Kind::Miniaturize:
            return QColor(0xFE, 0xBC, 0x2E);
        case HVNStandardWindowButton::Kind::Zoom:
            return QColor(0x28, 0xC8, 0x40);
    }
    return {};
}

QString kindName(HVNStandardWindowButton::Kind kind) {
    switch (kind) {
        case HVNStandardWindowButton::Kind::Close:
            return QStringLiteral("Close");
        case HVNStandardWindowButton::Kind::Miniaturize:
            return QStringLiteral("Minimize");
        case HVNStandardWindowButton::Kind::Zoom:
            return QStringLiteral("Zoom");
    }
    return {};
}

}  // namespace

// Every click goes through the clicked signal to send(), whether it came from the mouse, the
// keyboard or a call to click().
HVNStandardWindowButton::HVNStandardWindowButton(Kind kind, QObject* target,
                                                 const QByteArray& action, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), target_(target), action_(action) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kSize, kSize);
    setAccessibleName(kindName(kind));
    connect(this, &QAbstractButton::clicked, this, [this] { send(); });
}

// Disabled wins over pressed. A factor of 125 divides the brightness by 1.25, so a channel maximum
// of 255 drops to 204.
QColor HVNStandardWindowButton::discColor() const {
    if (!isEnabled()) {
        return kDisabled;
    }
    return isDown() ? kindColor(kind_).darker(125) : kindColor(kind_);
}

// Black at 153 of 255, which is 60% opacity, so the disc's colour shows through.
QColor HVNStandardWindowButton::symbolColor() {
    return QColor(0, 0, 0, 153);
}

// Only a button whose direct parent is a group can show its symbol; under any other parent the
// cast gives null and the disc stays plain.
bool HVNStandardWindowButton::showsSymbol() const {
    const auto* group = qobject_cast<const HVNStandardButtonsGroup*>(parentWidget());
    return isEnabled() && group && group->mouseInGroup(this);
}

// Limits the mouse to the disc, so the corners of the square widget do not click. The half-point
// offset tests the middle of the pixel: position (0, 0) is measured at (0.5, 0.5). Comparing
// squares avoids a square root.
bool HVNStandardWindowButton::hitButton(const QPoint& pos) const {
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - centre;
    return d.x() * d.x() + d.y() * d.y() <= kDiameter * kDiameter / 4;
}

void HVNStandardWindowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(QRectF(rect()).center() - QPointF(kDiameter / 2, kDiameter / 2),
                      QSizeF(kDiameter, kDiameter));
    QPainterPath shape;
    shape.addEllipse(disc);
    painter.fillPath(shape, discColor());
    if (showsSymbol()) {
        QPen pen(symbolColor(), 1.2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QPointF c = disc.center();
        // Each stroke reaches 22% of the diameter from the centre, which keeps the symbol well
        // inside the disc.
        const double r = kDiameter * 0.22;
        switch (kind_) {
            case Kind::Close:
                painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
                painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
                break;
            // Zoom draws the upright stroke and falls through for the level one, making a plus;
            // Miniaturize draws the level stroke alone.
            case Kind::Zoom:
                painter.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
                [[fallthrough]];
            case Kind::Miniaturize:
                painter.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
                break;
        }
    }
    zvcontrols::drawFocusRing(painter, *this, shape);
}

// Keys that clickOnReturn does not take go on to the base class, which handles Space.
void HVNStandardWindowButton::keyPressEvent(QKeyEvent* event) {
    if (!zvcontrols::clickOnReturn(*this, *event)) {
        QAbstractButton::keyPressEvent(event);
    }
}

// The action is a bare method name without parentheses. For "close", the lookup tries
// close(QObject*) first and passes this button, then falls back to close(). Only methods known to
// the meta-object, such as slots and Q_INVOKABLE ones, can be found; with no match, no target or
// an empty action, the click does nothing. The direct connection runs the method before invoke
// returns.
void HVNStandardWindowButton::send() {
    QObject* target = target_.data();
    if (!target || action_.isEmpty()) {
        return;
    }
    const QMetaObject* meta = target->metaObject();
    const int withSender =
        meta->indexOfMethod(QMetaObject::normalizedSignature(action_ + "(QObject*)"));
    if (withSender >= 0) {
        meta->method(withSender).invoke(target, Qt::DirectConnection, Q_ARG(QObject*, this));
        return;
    }
    const int plain = meta->indexOfMethod(action_ + "()");
    if (plain >= 0) {
        meta->method(plain).invoke(target, Qt::DirectConnection);
    }
}

HVNStandardButtonsGroup::HVNStandardButtonsGroup(QWidget* parent)
    : QWidget(parent), stack_(new QHBoxLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(8);
    // The stretch takes the spare width and so holds the buttons at the left. It must remain the
    // last item, because replace() inserts just before it.
    stack_->addStretch();
}

// Lists the buttons from the layout in row order. The stretch has no widget, so the cast gives
// null and it is skipped.
QList<HVNStandardWindowButton*> HVNStandardButtonsGroup::buttons() const {
    QList<HVNStandardWindowButton*> list;
    for (int i = 0; i < stack_->count(); ++i) {
        if (auto* button = qobject_cast<HVNStandardWindowButton*>(stack_->itemAt(i)->widget())) {
            list.push_back(button);
        }
    }
    return list;
}

// An unchanged action keeps the existing button, along with its focus and pressed state. Otherwise
// the old button is deleted, which also sets the caller's QPointer to null, so an empty action
// leaves no button behind.
void HVNStandardButtonsGroup::replace(QPointer<HVNStandardWindowButton>& button, QByteArray& stored,
                                      const QByteArray& action,
                                      HVNStandardWindowButton::Kind kind) {
    ORVO_DCHECK_GUI_THREAD();
    if (action == stored) {
        return;
    }
    if (button) {
        stack_->removeWidget(button);
        delete button.data();
    }
    stored = action;
    if (!action.isEmpty()) {
        // With two buttons and the stretch the count is 3, so the new one goes in at index 2. The
        // row therefore follows the order in which actions were set, and a replaced button moves
        // to its end.
        button = new HVNStandardWindowButton(kind, target_, action, this);
        // Before the closing stretch.
        stack_->insertWidget(stack_->count() - 1, button);
        button->show();
    }
}

void HVNStandardButtonsGroup::setCloseAction(const QByteArray& action) {
    replace(closeButton_, closeAction_, action, HVNStandardWindowButton::Kind::Close);
}

void HVNStandardButtonsGroup::setMiniaturizeAction(const QByteArray& action) {
    replace(miniaturizeButton_, miniaturizeAction_, action,
            HVNStandardWindowButton::Kind::Miniaturize);
}

void HVNStandardButtonsGroup::setZoomAction(const QByteArray& action) {
    replace(zoomButton_, zoomAction_, action, HVNStandardWindowButton::Kind::Zoom);
}

// The buttons' symbols depend on the group's hover state, so each button is asked to repaint along
// with the group.
void HVNStandardButtonsGroup::setNeedsDisplay() {
    update();
    for (HVNStandardWindowButton* button : buttons()) {
        button->update();
    }
}

// Qt sends the parent no leave event when the pointer moves onto a child, so the flag stays true
// while the mouse crosses the buttons.
void HVNStandardButtonsGroup::enterEvent(QEnterEvent* event) {
    mouseOver_ = true;
    setNeedsDisplay();
    QWidget::enterEvent(event);
}

void HVNStandardButtonsGroup::leaveEvent(QEvent* event) {
    mouseOver_ = false;
    setNeedsDisplay();
    QWidget::leaveEvent(event);
}

void HVNStandardButtonsGroup::resizeEvent(QResizeEvent* event) {
    updateTrackingAreas();
    QWidget::resizeEvent(event);
}

SeparatorLine::SeparatorLine(QWidget* parent) : QWidget(parent) {}

// An invalid colour is accepted and makes the line paint black.
void SeparatorLine::setLineColor(const QColor& color) {
    lineColor_ = color;
    update();
}

void SeparatorLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A one-point band from the line's top: whole device rows at y = 1 of 3.
    painter.fillRect(QRectF(0, lineY(), width(), 1),
                     lineColor_.isValid() ? lineColor_ : QColor(Qt::black));
}

}  // namespace orvo
