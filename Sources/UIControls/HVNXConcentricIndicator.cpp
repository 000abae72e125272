/*
 * Draws rings whose opacity steps from one to the next and lets a volume change run outward
 * through them, with one timer per ring. The properties are only stored; setup builds the rings
 * from them, and updateFrames reapplies radii and colours. The count is still 0 in the
 * constructor, so nothing is drawn until the owner sets it and calls setup again.
 */
#include "UIControls/HVNXConcentricIndicator.h"

#include <QPainter>
#include <chrono>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/IndicatorAccessible.h"

namespace orvo {

namespace {

constexpr double kDisabledAlpha = 0.01;

// Answers only for this widget type; null leaves other objects to the other installed factories.
QAccessibleInterface* concentricFactory(const QString&, QObject* object) {
    if (auto* w = qobject_cast<HVNXConcentricIndicator*>(object)) {
        return new IndicatorAccessible(w, {[w] { return w->volume(); }, {}, {}, {}});
    }
    return nullptr;
}

}  // namespace

HVNXConcentricIndicator::HVNXConcentricIndicator(QWidget* parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(concentricFactory);
        return true;
    }();
    static_cast<void>(installed);
    setAttribute(Qt::WA_TranslucentBackground);
    setup();
}

void HVNXConcentricIndicator::setup() {
    ORVO_DCHECK_GUI_THREAD();
    orbits_.assign(static_cast<std::size_t>(qMax(0L, count_)), Orbit{0, lineWidth_, firstColor_});
    updateFrames();
}

QColor HVNXConcentricIndicator::ringColor(std::size_t index, double factor) const {
    if (!enable_) {
        QColor c = firstColor_;
        c.setAlphaF(kDisabledAlpha);
        return c;
    }
    // With alpha 1, a step of 0.2 and volume 0.5, ring 2 gets (1 - 0.4) * 0.5 = 0.3.
    QColor c = firstColor_;
    // Kept within 0 to 1 whatever the step and the volume.
    c.setAlphaF(qBound(0.0, (firstColor_.alphaF() - index * instanceAlpha_) * factor, 1.0));
    return c;
}

void HVNXConcentricIndicator::updateFrames() {
    for (std::size_t i = 0; i < orbits_.size(); ++i) {
        orbits_[i].radius = firstRadius_ + i * instanceRadius_;
        orbits_[i].strokeColor = ringColor(i, 1);
    }
    update();
}

void HVNXConcentricIndicator::resizeEvent(QResizeEvent*) {
    updateFrames();
}

void HVNXConcentricIndicator::setEnable(bool enable) {
    ORVO_DCHECK_GUI_THREAD();
    enable_ = enable;
    updateFrames();
}

void HVNXConcentricIndicator::setVolume(double volume) {
    ORVO_DCHECK_GUI_THREAD();
    if (!enable_ || volume == volume_) {
        return;
    }
    volume_ = volume;
    for (std::size_t i = 0; i < orbits_.size(); ++i) {
        // At 0.1 seconds a ring, rings 0, 1 and 2 change after 0, 100 and 200 ms.
        const auto delay = std::chrono::milliseconds(qRound64(i * instanceDuration_ * 1000));
        clock_->singleShot(delay, this, [this, i] {
            // setup may have made fewer rings by the time this fires. The volume and enabled state
            // are read then too, so a late ring takes the newest volume, or the disabled colour.
            if (i < orbits_.size()) {
                orbits_[i].strokeColor = ringColor(i, volume_);
                update();
            }
        });
    }
}

void HVNXConcentricIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Square: only the width is read.
    const QPointF centre(width() / 2.0, width() / 2.0);
    for (const Orbit& orbit : orbits_) {
        painter.setPen(QPen(orbit.strokeColor, orbit.lineWidth));
        painter.drawEllipse(centre, orbit.radius, orbit.radius);
    }
}

}  // namespace orvo
