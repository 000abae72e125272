/*
 * Paints a ring with a pulsing dot, working out the dot's colour from the clock at each paint
 * instead of stepping an animation. start() stores the clock's time and sets up a repeating tick
 * whose callback only asks for a repaint; paintEvent() then calls dotColor(), which turns the time
 * since the start into an opacity. A late tick therefore costs smoothness, not timing. stop()
 * cancels the tick and leaves a fixed colour.
 */
#include "Call/PulsarAnimationView.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr std::chrono::milliseconds kFrameInterval{16};
constexpr double kRingWidth = 2;
constexpr double kDotInset = 4;
const char kPulseKey[] = "pulsarAnimation";

}  // namespace

PulsarAnimationView::PulsarAnimationView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

PulsarAnimationView::~PulsarAnimationView() {
    clock_->cancel(frames_);
}

void PulsarAnimationView::setClock(AppClock* clock) {
    // The tick must be cancelled on the clock that issued it, so this comes before clock_ changes;
    // start() then takes its start time from the new clock.
    const bool was = animating_;
    if (was) {
        clock_->cancel(frames_);
        frames_ = 0;
        animating_ = false;
    }
    clock_ = clock ? clock : &ownClock_;
    if (was) {
        start();
    }
}

void PulsarAnimationView::setMinOpacityValue(double value) {
    // NaN is tested first because the comparisons inside clamp are false for it and would let it
    // through.
    minOpacityValue_ = std::isnan(value) ? 1 : std::clamp(value, 0.0, 1.0);
}

void PulsarAnimationView::start() {
    ORVO_DCHECK_GUI_THREAD();
    if (animating_) {
        return;
    }
    dotColor_ = Qt::transparent;
    started_ = clock_->now();
    frames_ = clock_->repeating(kFrameInterval, this, [this] { update(); });
    animating_ = true;
    update();
}

void PulsarAnimationView::stop() {
    ORVO_DCHECK_GUI_THREAD();
    if (!animating_) {
        return;
    }
    clock_->cancel(frames_);
    frames_ = 0;
    dotColor_ = Qt::white;
    animating_ = false;
    update();
}

void PulsarAnimationView::showBorder(bool show) {
    ringColor_ = show ? QColor(Qt::white) : QColor(Qt::transparent);
    update();
}

QColor PulsarAnimationView::dotColor() const {
    // A duration of 0 or less cannot be divided by, so a running view then shows the transparent
    // colour stored by start().
    if (!animating_ || duration_ <= 0) {
        return dotColor_;
    }
    // With a duration of 1, 0.25 s gives a fraction of 0.5 and alpha 0.5; 0.75 s gives 2 - 1.5 =
    // 0.5, the same alpha on the way back; 1.25 s wraps to 0.25.
    const double half = duration_ / 2;
    const double elapsed = std::chrono::duration<double>(clock_->now() - started_).count();
    const double phase = std::fmod(elapsed, duration_);
    // Red to transparent over the first half, back over the second.
    const double fraction = phase < half ? phase / half : 2 - phase / half;
    QColor red(Qt::red);
    red.setAlphaF(static_cast<float>(1 - fraction));
    return red;
}

QStringList PulsarAnimationView::animationKeys() const {
    return animating_ ? QStringList{QString::fromLatin1(kPulseKey)} : QStringList{};
}

QRectF PulsarAnimationView::dotRect() const {
    return QRectF(rect()).adjusted(kDotInset, kDotInset, -kDotInset, -kDotInset);
}

void PulsarAnimationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // The ring: a border inside the bounds, its radius half the height.
    QPainterPath ring;
    ring.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    // At 16 by 16 the hole is 12 by 12 with radius 6 against the outer 8, so the band stays 2 wide
    // round the corners.
    const QRectF inner = bounds.adjusted(kRingWidth, kRingWidth, -kRingWidth, -kRingWidth);
    QPainterPath hole;
    hole.addRoundedRect(inner, bounds.height() / 2 - kRingWidth, bounds.height() / 2 - kRingWidth);
    painter.fillPath(ring.subtracted(hole), ringColor_);
    const QRectF dot = dotRect();
    QPainterPath dotPath;
    dotPath.addRoundedRect(dot, dot.height() / 2, dot.height() / 2);
    painter.fillPath(dotPath, dotColor());
}

}  // namespace orvo
