/*
 * Shows a level by filling a microphone-shaped clip with grey and painting a white bar over it.
 * setVolume and setEnable settle strokeEnd_, which barRect turns into the rectangle to paint. Mask
 * and bar are worked out from the widget's size on each paint, so no geometry is stored.
 */
#include "UIControls/HVNXMicrophoneIndicator.h"

#include <QPainter>
#include <QPainterPathStroker>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/IndicatorAccessible.h"

namespace orvo {

namespace {

QAccessibleInterface* microphoneFactory(const QString&, QObject* object) {
    if (auto* w = qobject_cast<HVNXMicrophoneIndicator*>(object)) {
        return new IndicatorAccessible(w, {[w] { return w->volume(); }, {}, {}, {}});
    }
    return nullptr;
}

}  // namespace

HVNXMicrophoneIndicator::HVNXMicrophoneIndicator(QWidget* parent) : QWidget(parent) {
    // A static initialiser, so the factory is installed once for all instances.
    static const bool installed = [] {
        QAccessible::installFactory(microphoneFactory);
        return true;
    }();
    static_cast<void>(installed);
}

void HVNXMicrophoneIndicator::setEnable(bool enable) {
    ORVO_DCHECK_GUI_THREAD();
    enable_ = enable;
    updateFrames();
}

void HVNXMicrophoneIndicator::setVolume(double volume) {
    ORVO_DCHECK_GUI_THREAD();
    if (!enable_ || volume == volume_) {
        return;
    }
    volume_ = volume;
    strokeEnd_ = volume;
    update();
}

void HVNXMicrophoneIndicator::updateFrames() {
    // Disabling empties the bar but keeps volume_, so enabling again shows the last level
    // accepted.
    strokeEnd_ = enable_ ? volume_ : 0;
    update();
}

void HVNXMicrophoneIndicator::resizeEvent(QResizeEvent*) {
    updateFrames();
}

QRectF HVNXMicrophoneIndicator::barRect() const {
    const double w = width();
    const double h = height();
    const double length = h * (1 - 0.3125);
    // Values outside 0 to 1 are clamped only here. A 40 by 80 view at 0.5 has a length of 55 and
    // draws 27.5 of it, from y 27.5 down to 55.
    const double drawn = length * qBound(0.0, strokeEnd_, 1.0);
    return {w * 0.25, length - drawn, w * 0.5, drawn};
}

QPainterPath HVNXMicrophoneIndicator::maskPath(const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    QPainterPath shape;
    // The capsule, over the bar's length.
    shape.addRoundedRect(QRectF(w * 0.25, 0, w * 0.5, h * 0.6875), w * 0.25, w * 0.25);
    // The holder around its lower end, the stem and the base.
    QPainterPath holder;
    const QRectF arc(w * 0.12, h * 0.3, w * 0.76, h * 0.5);
    holder.arcMoveTo(arc, 180);
    // Half an ellipse from the left end through the bottom to the right; its lowest point, at 0.8
    // of the height, is where the stem starts.
    holder.arcTo(arc, 180, 180);
    holder.moveTo(w * 0.5, h * 0.8);
    holder.lineTo(w * 0.5, h * 0.94);
    holder.moveTo(w * 0.3, h * 0.95);
    holder.lineTo(w * 0.7, h * 0.95);
    QPainterPathStroker stroker;
    stroker.setWidth(qMax(1.0, w * 0.08));
    // A clip takes a path's filled area, not its lines, so the holder is first turned into the
    // outline of its stroke.
    return shape.united(stroker.createStroke(holder));
}

void HVNXMicrophoneIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(maskPath(size()));
    painter.fillRect(rect(), backgroundColor());
    painter.fillRect(barRect(), Qt::white);
}

}  // namespace orvo
