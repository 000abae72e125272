/*
 * Draws a spinner whose look depends only on the time since start: the repeating timer merely
 * requests repaints, and paintEvent takes its arc and angle from currentFrame, which reads the
 * clock and passes the elapsed seconds to frameAt. The setters only store values. The first setup
 * fixes the shape's colour and line width for good, while each start picks up the current
 * duration. A timer belongs to the clock that made it, so it must be cancelled there before the
 * clock is swapped.
 */
#include "UIControls/ZVCircularIndicator.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/IndicatorAccessible.h"

namespace orvo {

namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(16);

double easeInEaseOut(double progress) {
    static const QEasingCurve curve = [] {
        // The two control points sit symmetrically about the middle, so progress 0.5 maps to 0.5,
        // with slow movement near both ends.
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(qBound(0.0, progress, 1.0));
}

QAccessibleInterface* circularFactory(const QString&, QObject* object) {
    if (auto* w = qobject_cast<ZVCircularIndicator*>(object)) {
        return new IndicatorAccessible(w, {{}, {}, {}, [w] { return w->isAnimating(); }});
    }
    // A null answer tells Qt that this factory does not handle the object, so other factories can.
    return nullptr;
}

}  // namespace

ZVCircularIndicator::ZVCircularIndicator(QWidget* parent) : QWidget(parent) {
    // The static's initialiser runs once per process, so many indicators still install one
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(circularFactory);
        return true;
    }();
    static_cast<void>(installed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ZVCircularIndicator::setClock(AppClock* clock) {
    const bool running = animating_;
    // The old clock must drop its timer before clock_ changes, as the id means nothing to the new
    // one. The restart begins a new cycle from zero.
    if (running) {
        clock_->cancel(timer_);
        timer_ = 0;
    }
    clock_ = clock ? clock : &ownClock_;
    if (running) {
        start();
    }
}

void ZVCircularIndicator::setup() {
    if (shapeMade_) {
        return;
    }
    shapeMade_ = true;
    shapeColor_ = strokeColor_;
    shapeLineWidth_ = lineWidth_;
}

ZVCircularIndicator::Frame ZVCircularIndicator::frameAt(double seconds, double duration) {
    // The negated comparisons also catch NaN. A zero duration would otherwise reach fmod and the
    // divisions below.
    if (!(duration > 0) || !(seconds >= 0)) {
        return {};
    }
    const double t = std::fmod(seconds, duration);
    const double half = duration / 2;
    // With a duration of 1.5, t = 0.75 gives strokeEnd 0.5, strokeStart 0 and a rotation of -pi/2.
    // In the second half the start chases the end until both meet at 1 and the arc vanishes.
    Frame frame;
    frame.strokeEnd = easeInEaseOut(t / duration);
    frame.strokeStart = t < half ? 0 : easeInEaseOut((t - half) / (duration - half));
    frame.rotation = -std::numbers::pi * easeInEaseOut(t / duration);
    return frame;
}

ZVCircularIndicator::Frame ZVCircularIndicator::currentFrame() const {
    if (!animating_) {
        return {};
    }
    const double elapsed = std::chrono::duration<double>(clock_->now() - started_).count();
    return frameAt(elapsed, runningDuration_);
}

void ZVCircularIndicator::start() {
    ORVO_DCHECK_GUI_THREAD();
    setup();
    show();
    animating_ = true;
    // A running cycle is replaced.
    clock_->cancel(timer_);
    started_ = clock_->now();
    runningDuration_ = animationDuration_;
    timer_ = clock_->repeating(kFrameInterval, this, [this] { update(); });
    update();
}

void ZVCircularIndicator::stop() {
    ORVO_DCHECK_GUI_THREAD();
    // Cleared before the repaint, so a spinner that stays visible after stopping paints an empty
    // frame.
    animating_ = false;
    clock_->cancel(timer_);
    timer_ = 0;
    update();
    if (hidesWhenStopped_) {
        hide();
    }
}

void ZVCircularIndicator::paintEvent(QPaintEvent*) {
    setup();
    const Frame frame = currentFrame();
    if (frame.strokeEnd <= frame.strokeStart) {
        return;
    }
    const double side = qMax(0, qMin(width(), height()));
    const double r = side / 2;
    // Half the pen width is taken off so the stroke's outer edge stays inside the widget: side 20
    // and width 2 give radius 9.
    const double radius = r - shapeLineWidth_ / 2;
    if (radius <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(shapeColor_, shapeLineWidth_);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The half ring from the left through the bottom to the right, its
    // stroked share, turned; its copy half a turn further.
    const QRectF circle(-radius, -radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    // Qt measures arc angles counter-clockwise from three o'clock, so 180 is the left end and
    // adding degrees passes through the bottom.
    arc.arcMoveTo(circle, 180 + 180 * frame.strokeStart);
    arc.arcTo(circle, 180 + 180 * frame.strokeStart, 180 * (frame.strokeEnd - frame.strokeStart));
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(frame.rotation * 180 / std::numbers::pi);
    painter.drawPath(arc);
    painter.rotate(180);
    painter.drawPath(arc);
}

}  // namespace orvo
