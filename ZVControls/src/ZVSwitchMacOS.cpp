/*
 * Implements an on/off switch with an animated knob on top of QAbstractButton. state_ holds the
 * value and setState() brings the button's checked flag, the bindings and the stateChanged signal
 * into line with it; user input goes through setState() and then calls the target action. The
 * knob's place is a fraction from 0 (off) to 1 (on), which reloadLayer() animates and
 * reloadLayerSize() sets at once. Painting goes through cached layers when the painter is
 * pixel-aligned and draws directly otherwise.
 */
#include "ZVControls/ZVSwitchMacOS.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtDebug>

#include <cmath>

#include "ZVControls/ZVButtonAccessibility.h"
#include "ZVControls/ZVColorUtilities.h"
#include "ZVControls/ZVFocusRing.h"

namespace zvcontrols {

namespace {
constexpr int kAnimationMs = 400;

// Builds an easing from (0, 0) to (1, 1). A control point with y above 1 can carry the value past
// 1 before it settles.
QEasingCurve curve(QPointF c1, QPointF c2) {
    QEasingCurve easing(QEasingCurve::BezierSpline);
    easing.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return easing;
}
}  // namespace

ZVSwitchMacOS::ZVSwitchMacOS(QWidget* parent) : QAbstractButton(parent) {
    installButtonAccessibility();
    // The animation yields the fraction of the way from knobFrom_ to knobTo_ and not a position,
    // so the same 0 to 1 range serves both directions.
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(kAnimationMs);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The accessible toggle flips `checked` directly: a user change.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // setState() blocks this signal for its own changes, so a difference here means that the
        // flag was flipped from elsewhere.
        if (on != state_) {
            setState(on);
            invokeTargetAction();
        }
    });
    setUp();
}

void ZVSwitchMacOS::setUp() {
    setEnabled(true);
    setUpLayers();
}

void ZVSwitchMacOS::setUpLayers() {
    // Full keyboard access counts as on.
    setFocusPolicy(Qt::StrongFocus);
    setCheckable(true);
    reloadLayerSize();
    reloadLayer();
}

// Does not call the target action; handlers of user input do that themselves, so a change made by
// code stays silent towards the target.
void ZVSwitchMacOS::setState(bool state) {
    if (state != state_) {
        state_ = state;
        {
            // Keeps setChecked() from emitting toggled. The blocker's scope must end before
            // stateChanged is emitted, or that signal would be suppressed as well.
            const QSignalBlocker blocker(this);
            setChecked(state);
        }
        propagateValue(QVariant(state), QStringLiteral("checked"));
        emit stateChanged(state);
    }
    // Runs even for an unchanged value, so that the knob goes back after a drag that ends on its
    // old side.
    reloadLayer();
}

QColor ZVSwitchMacOS::defaultTintColor() const {
    return switchDefaultTintColor();
}
QColor ZVSwitchMacOS::defaultTintOnColor() const {
    return switchDefaultTintONColor();
}
QColor ZVSwitchMacOS::defaultDisabledBorderColor() const {
    return switchDefaultDisabledBorderColor();
}
QColor ZVSwitchMacOS::defaultDisabledBackgroundColor() const {
    return switchDefaultDisabledBackgroundColor();
}
QColor ZVSwitchMacOS::defaultKnobBackgroundColor() const {
    return switchDefaultKnobBackgroundColor();
}
QColor ZVSwitchMacOS::defaultKnobBackOnColor() const {
    return switchDefaultKnobBackgroundONColor();
}

// An invalid stored colour means "use the default", so passing QColor() to a setter restores it.
// The other colours follow the same rule.
QColor ZVSwitchMacOS::tintColor() const {
    return tint_.isValid() ? tint_ : defaultTintColor();
}
QColor ZVSwitchMacOS::tintOnColor() const {
    return tintOn_.isValid() ? tintOn_ : defaultTintOnColor();
}
QColor ZVSwitchMacOS::disabledBorderColor() const {
    return disabledBorder_.isValid() ? disabledBorder_ : defaultDisabledBorderColor();
}
QColor ZVSwitchMacOS::disabledBackgroundColor() const {
    return disabledBackground_.isValid() ? disabledBackground_ : defaultDisabledBackgroundColor();
}
QColor ZVSwitchMacOS::knobBackgroundColor() const {
    return knobBackground_.isValid() ? knobBackground_ : defaultKnobBackgroundColor();
}
QColor ZVSwitchMacOS::knobBackOnColor() const {
    return knobBackOn_.isValid() ? knobBackOn_ : defaultKnobBackOnColor();
}
void ZVSwitchMacOS::setTintColor(const QColor& c) {
    tint_ = c;
    reloadLayer();
}
void ZVSwitchMacOS::setTintOnColor(const QColor& c) {
    tintOn_ = c;
    reloadLayer();
}
void ZVSwitchMacOS::setDisabledBorderColor(const QColor& c) {
    disabledBorder_ = c;
    reloadLayer();
}
void ZVSwitchMacOS::setDisabledBackgroundColor(const QColor& c) {
    disabledBackground_ = c;
    reloadLayer();
}
void ZVSwitchMacOS::setKnobBackgroundColor(const QColor& c) {
    knobBackground_ = c;
    reloadLayer();
}
void ZVSwitchMacOS::setKnobBackOnColor(const QColor& c) {
    knobBackOn_ = c;
    reloadLayer();
}

// The track is half the widget's height and centred: at height 20 it runs from y = 5 to y = 15.
QRectF ZVSwitchMacOS::trackRect() const {
    return QRectF(0, height() / 4.0, width(), height() / 2.0);
}

QRectF ZVSwitchMacOS::knobRectFor(bool on) const {
    const double k = knobHeightForSize(QSizeF(size()));
    return QRectF(on ? width() - k : 0, 1, k, k);
}

QColor ZVSwitchMacOS::trackBorderColor() const {
    return isDrawnOn() ? onTrackColor() : disabledBorderColor();
}
QColor ZVSwitchMacOS::trackFillColor() const {
    return isDrawnOn() ? onTrackColor() : offTrackFillColor();
}

// Interpolates between the two resting places while the animation runs. An overshooting curve
// gives a fraction outside 0 to 1, so the knob briefly passes its end.
QRectF ZVSwitchMacOS::shownKnobRect() const {
    double p = knobTo_;
    if (isAnimating()) {
        p = knobFrom_ + (knobTo_ - knobFrom_) * animation_.currentValue().toDouble();
    }
    const QRectF off = knobRectFor(false);
    const QRectF on = knobRectFor(true);
    return off.translated((on.x() - off.x()) * p, (on.y() - off.y()) * p);
}

// Puts the knob in place without animation, as after a resize, when its resting places have moved.
void ZVSwitchMacOS::reloadLayerSize() {
    animation_.stop();
    knobFrom_ = knobTo_ = isDrawnOn() ? 1 : 0;
    update();
}

void ZVSwitchMacOS::reloadLayer() {
    const double target = isDrawnOn() ? 1 : 0;
    // Compares with the current goal and not with the shown place, so repeated calls during an
    // animation do not restart it.
    if (target != knobTo_) {
        const QRectF off = knobRectFor(false);
        const double span = knobRectFor(true).x() - off.x();
        // Starts from where the knob is shown now, so a reversal halfway does not jump: with a
        // span of 20 and the knob 5 from the off end, it starts at 0.25. This must come before
        // knobTo_ changes and the animation stops, since shownKnobRect() reads both. A span of 0,
        // when the knob is as wide as the widget, would divide by zero.
        knobFrom_ = span != 0 ? (shownKnobRect().x() - off.x()) / span : knobTo_;
        knobTo_ = target;
        animation_.stop();
        // Unless dragging, a curve that overshoots and settles.
        animation_.setEasingCurve(dragged_ ? curve(QPointF(0.25, 0.1), QPointF(0.25, 1))
                                           : curve(QPointF(0.25, 1.5), QPointF(0.5, 1.0)));
        animation_.start();
    }
    update();
}

void ZVSwitchMacOS::setFrame(const QRect& frame) {
    setGeometry(frame);
    reloadLayerSize();
}

void ZVSwitchMacOS::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    reloadLayerSize();
}

void ZVSwitchMacOS::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        reloadLayer();
    }
}

void ZVSwitchMacOS::invokeTargetAction() {
    if (action_.isEmpty() || !target_) {
        return;
    }
    // Runs the target's method before returning, with this switch as its argument. The method must
    // be known to Qt's meta-object system, as a slot or invokable, and accept a QObject*.
    QMetaObject::invokeMethod(target_, action_.constData(), Qt::DirectConnection,
                              Q_ARG(QObject*, this));
}

const char* ZVSwitchMacOS::propagateMethodName() const {
    return "-[ZVSwitchMacOS propagateValue:forBinding:]";
}

void ZVSwitchMacOS::logBindingMessage(const QString& line) {
    qWarning().noquote() << line;
}

void ZVSwitchMacOS::propagateValue(const QVariant& value, const QString& binding) {
    bindings_.propagateValue(value, binding, propagateMethodName(),
                             [this](const QString& line) { logBindingMessage(line); });
}

void ZVSwitchMacOS::userToggle() {
    setState(!state_);
    invokeTargetAction();
}

// Does nothing when already off, so a held Left key calls the action once; moveRight() mirrors
// this.
void ZVSwitchMacOS::moveLeft() {
    if (state_) {
        setState(false);
        invokeTargetAction();
    }
}

void ZVSwitchMacOS::moveRight() {
    if (!state_) {
        setState(true);
        invokeTargetAction();
    }
}

// True means that the key was used; without the focus the switch leaves Space to others.
bool ZVSwitchMacOS::performKeyEquivalent(const QKeyEvent& event) {
    // The space bar (macOS key code 49).
    if (!hasFocus() || event.key() != Qt::Key_Space) {
        return false;
    }
    userToggle();
    return true;
}

QPainterPath ZVSwitchMacOS::focusRingMask() const {
    QPainterPath path;
    path.addRoundedRect(focusRingMaskBounds(), height() / 2.0, height() / 2.0);
    return path;
}

// QAbstractButton calls this on click() to flip its checked flag. Going through userToggle()
// instead keeps state_ in step and notifies the target.
void ZVSwitchMacOS::nextCheckState() {
    userToggle();
}

void ZVSwitchMacOS::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The base handler is not called, so the button's own click logic does not toggle a second
    // time on release.
    active_ = true;
    setDown(true);
    reloadLayer();
}

void ZVSwitchMacOS::mouseMoveEvent(QMouseEvent* event) {
    if (!isEnabled() || !active_) {
        return;
    }
    // A move with the button held turns the press into a drag; from then on the pointer's half of
    // the widget decides. At width 40, x = 20 and above means on.
    dragged_ = true;
    draggingTowardsOn_ = event->position().x() >= width() / 2.0;
    reloadLayer();
}

void ZVSwitchMacOS::mouseReleaseEvent(QMouseEvent* event) {
    if (!isEnabled() || !active_ || event->button() != Qt::LeftButton) {
        return;
    }
    active_ = false;
    setDown(false);
    // Saved before setState() overwrites it, so a drag that ends on its starting side does not
    // call the action.
    const bool old = state_;
    const bool next = dragged_ ? draggingTowardsOn_ : !state_;
    setState(next);
    if (next != old) {
        invokeTargetAction();
    }
    // Cleared after setState(), because the reloadLayer() call inside it still chooses the curve
    // by dragged_.
    dragged_ = false;
    draggingTowardsOn_ = false;
    reloadLayer();
}

void ZVSwitchMacOS::keyPressEvent(QKeyEvent* event) {
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Left:
            moveLeft();
            return;
        case Qt::Key_Right:
            moveRight();
            return;
        case Qt::Key_Space:
            // A repeated Space is consumed without toggling, otherwise holding the key would flip
            // the switch back and forth. Since the base class never sees the press, it does not
            // click on release either.
            if (!event->isAutoRepeat()) {
                userToggle();
            }
            return;
        default:
            event->ignore();
    }
}

void ZVSwitchMacOS::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF knob = shownKnobRect();
    if (ZVPaintCache<TrackLook>::pixelAligned(painter)) {
        const TrackLook track{opacity(), trackRect(), trackFillColor(), trackBorderColor()};
        // Each drawn state has its own cache, so switching between on and off does not make them
        // overwrite each other.
        tracks_[isDrawnOn() ? 1 : 0].paint(painter, size(), track,
                                           [&](QPainter& content) { paintTrack(content); });
        // The knob's layer starts on a whole device pixel 1 above and left
        // of the knob, and reaches past its shadow.
        const qreal scale = painter.deviceTransform().m11();
        // At scale 2 a knob at x = 10.3 gives floor(9.3 * 2) / 2 = 9. The remaining 1.3 stays in
        // the local rectangle, which is part of the cached look.
        const QPointF origin =
            QPointF(std::floor((knob.x() - 1) * scale), std::floor((knob.y() - 1) * scale)) / scale;
        const QRectF local = knob.translated(-origin);
        // The margin of 1 on the right holds the half-pixel outline, and the 3 below holds the
        // shadow, which is drawn 2 lower.
        const QSize layer(static_cast<int>(std::ceil(local.right() + 1)),
                          static_cast<int>(std::ceil(local.bottom() + 3)));
        painter.save();
        painter.translate(origin);
        knob_.paint(painter, layer, KnobLook{opacity(), local, hasKnobShadow()},
                    [&](QPainter& content) { paintKnob(content, local); });
        // Undoes the shift to the knob's origin, since the focus ring is drawn in widget
        // coordinates.
        painter.restore();
    } else {
        paintTrack(painter);
        paintKnob(painter, knob);
    }
    drawFocusRing(painter, *this, focusRingMask());
}

void ZVSwitchMacOS::paintTrack(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    const QRectF track = trackRect();
    const double r = trackCornerRadius();
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackFillColor());
    painter.drawRoundedRect(track, r, r);
    // The 1-wide border along the inside of the track.
    painter.setPen(QPen(trackBorderColor(), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving the path in by half its width keeps the whole border
    // inside the track. The corner radius shrinks by the same 0.5 and is kept from going negative.
    const QRectF border = track.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(border, qMax(0.0, r - 0.5), qMax(0.0, r - 0.5));
    painter.restore();
}

void ZVSwitchMacOS::paintKnob(QPainter& painter, const QRectF& knob) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    const double kr = knob.height() / 2;
    painter.setPen(Qt::NoPen);
    if (hasKnobShadow()) {
        // Offset 2 down at 30 %, radius 1.
        painter.setBrush(QColor(0, 0, 0, 77));
        painter.drawRoundedRect(knob.translated(0, 2), kr, kr);
    }
    // The white inner face, outlined by its own soft shadow (35 %).
    painter.setBrush(QColor(0, 0, 0, 89));
    // Drawn half a unit larger on every side, then covered by the white face, so that only a thin
    // rim stays visible.
    painter.drawRoundedRect(knob.adjusted(-0.5, -0.5, 0.5, 0.5), kr + 0.5, kr + 0.5);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(knob, kr, kr);
    painter.restore();
}

}  // namespace zvcontrols
