/*
 * Shows a value as a line of marks. The cell derives from the available length how many marks fit
 * and where they lie, and converts the value and both thresholds to mark indices that select the
 * colours. Setters that affect the layout only invalidate it; the next paint lays out again before
 * it draws. The widget passes each property to its cell and then requests a repaint through
 * changed(), together with a new size negotiation where needed.
 */
#include "UIControls/DiscreteLevelIndicator.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QtMath>
#include <cmath>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/IndicatorAccessible.h"

namespace orvo {

namespace {

// Halves away from zero.
double roundHalfAway(double x) {
    return std::round(x);
}

QAccessibleInterface* levelIndicatorFactory(const QString&, QObject* object) {
    // Qt may ask this factory about any object; a null result leaves the others to other
    // factories. The getters read the widget when called, so they follow later changes of value
    // and range.
    if (auto* w = qobject_cast<DiscreteLevelIndicator*>(object)) {
        return new IndicatorAccessible(w, {[w] { return w->doubleValue(); },
                                           [w] { return w->minValue(); },
                                           [w] { return w->maxValue(); },
                                           {}});
    }
    return nullptr;
}

}  // namespace

// The inactive colour is read from the application palette once, so later palette changes do not
// reach the cell.
DiscreteLevelIndicatorCell::DiscreteLevelIndicatorCell()
    : activeMarkColor_(0x34, 0xC7, 0x59),
      warningMarkColor_(0xFF, 0xCC, 0x00),
      criticalMarkColor_(0xFF, 0x3B, 0x30),
      inactiveMarkColor_(QApplication::palette().color(QPalette::Button)) {}

void DiscreteLevelIndicatorCell::invalidateLayout() {
    layoutValid_ = false;
    // Every length of zero or more differs from -1 by at least 1, so the next calcDrawInfo
    // recounts the marks.
    latestLayoutWidth_ = -1;
}

void DiscreteLevelIndicatorCell::setOrientation(long orientation) {
    if (orientation != orientation_) {
        orientation_ = orientation;
        invalidateLayout();
    }
}

void DiscreteLevelIndicatorCell::setFillingStyle(unsigned long style) {
    if (style != fillingStyle_) {
        fillingStyle_ = style;
        invalidateLayout();
    }
}

void DiscreteLevelIndicatorCell::setDirection(unsigned long direction) {
    if (direction != direction_) {
        direction_ = direction;
        invalidateLayout();
    }
}

void DiscreteLevelIndicatorCell::setFixedMarkWidth(double width) {
    // Written as a negation so that NaN is refused too. Steps below 1 are dropped: from 7, a width
    // of 7.5 is ignored and 8 is taken.
    if (!(width >= 1) || std::abs(width - fixedMarkWidth_) < 1) {
        return;
    }
    fixedMarkWidth_ = width;
    invalidateLayout();
}

void DiscreteLevelIndicatorCell::setFixedMarkHeight(double height) {
    // Anything below 1, and NaN, becomes -1, the value the geometry methods test for as "no fixed
    // height".
    if (!(height >= 1)) {
        height = -1;
    }
    if (std::abs(height - fixedMarkHeight_) < 1) {
        return;
    }
    fixedMarkHeight_ = height;
    invalidateLayout();
}

void DiscreteLevelIndicatorCell::setMinInterMarkDistance(double distance) {
    // Zero is allowed and lets packed marks touch; negative distances and NaN leave the old one in
    // place.
    if (!(distance >= 0) || std::abs(distance - minInterMarkDistance_) < 1) {
        return;
    }
    minInterMarkDistance_ = distance;
    invalidateLayout();
}

QSizeF DiscreteLevelIndicatorCell::cellSizeForBounds(const QRectF& bounds) const {
    if (fixedMarkHeight_ < 0) {
        return bounds.size();
    }
    if (orientation_ == 0) {
        // The extra 2 is a margin of 1 on both sides of the marks, matching the offset of 1 in
        // markRect: height 7 asks for 9.
        return {bounds.width(), fixedMarkHeight_ + 2};
    }
    return {fixedMarkHeight_ + 2, bounds.height()};
}

QRectF DiscreteLevelIndicatorCell::drawingRectForBounds(const QRectF& bounds) const {
    if (fixedMarkHeight_ < 0) {
        return bounds.adjusted(1, 1, -1, -1);
    }
    const double h = fixedMarkHeight_;
    if (orientation_ == 0) {
        // Centres the band across the axis on a whole coordinate: 7 within 20 leaves 6.5 above,
        // which rounds to 7.
        return {bounds.x(), roundHalfAway((bounds.height() - h) / 2 + bounds.y()), bounds.width(),
                h};
    }
    return {roundHalfAway((bounds.width() - h) / 2 + bounds.x()), bounds.y(), h, bounds.height()};
}

void DiscreteLevelIndicatorCell::calcDrawInfo(const QRectF& rect) {
    const QRectF r = drawingRectForBounds(rect);
    const double length = orientation_ == 0 ? r.width() : r.height();
    const double across = orientation_ == 0 ? r.height() : r.width();
    // Length changes below 1 keep the earlier count, unless the layout was invalidated.
    if (std::abs(length - latestLayoutWidth_) >= 1) {
        const double m = fixedMarkWidth_;
        const double d = minInterMarkDistance_;
        // One mark, then as many pitches as still fit: length 100 with marks and gaps of 7 gives
        // floor(93 / 14) + 1 = 7. A length shorter than a mark is handled apart, as a negative
        // result must not be converted to an unsigned count.
        marksCount_ =
            length < m ? 0 : static_cast<unsigned long>(std::floor((length - m) / (m + d))) + 1;
        markHeigth_ = across;
        latestLayoutWidth_ = length;
    }
    layoutValid_ = true;
}

void DiscreteLevelIndicatorCell::enumerateMarksUsingWidth(double width, unsigned first,
                                                          unsigned count,
                                                          const MarkHandler& handler) const {
    const unsigned long n = marksCount_;
    // The width is the travel of a mark's leading edge, not the full length. A range that runs
    // past the last mark produces no calls at all, not a shortened run.
    if (width < 1 || count == 0 || markHeigth_ < 1 ||
        static_cast<unsigned long>(first) + count > n) {
        return;
    }
    const bool reversed = direction_ != 0;
    const double pitch = fixedMarkWidth_ + minInterMarkDistance_;
    for (unsigned i = first; i < first + count; ++i) {
        double offset;
        if (fillingStyle_ == 0) {
            // A lone mark gets its offset directly, since the spread formula would divide by n - 1
            // = 0.
            if (n == 1) {
                offset = reversed ? 0 : roundHalfAway(width);
            } else {
                // Seven marks over a travel of 93 are 15.5 apart and land on 0, 16, 31, 47, 62, 78
                // and 93. Reversed, k counts down from the last mark, so mark 0 gets 93.
                const double k = reversed ? static_cast<double>(n - 1 - i) : i;
                offset = roundHalfAway(k * width / static_cast<double>(n - 1));
            }
        } else {
            // Packed marks keep their pitch and leave the spare length at the end: with pitch 14
            // and travel 93 they start at 0, 14, 28, or reversed at 93, 79, 65.
            offset = reversed ? width - i * pitch : i * pitch;
        }
        handler(i, offset);
    }
}

void DiscreteLevelIndicatorCell::fillMarksUsingWidth(double width,
                                                     const MarkHandler& handler) const {
    enumerateMarksUsingWidth(width, 0, static_cast<unsigned>(marksCount_), handler);
}

QRectF DiscreteLevelIndicatorCell::markRect(double offset) const {
    // Positions count from the painter's origin, with a margin of 1 on both axes.
    if (orientation_ == 0) {
        return {offset + 1, 1, fixedMarkWidth_, markHeigth_};
    }
    return {1, offset + 1, markHeigth_, fixedMarkWidth_};
}

QRectF DiscreteLevelIndicatorCell::rectOfTickMarkAtIndex(unsigned index) const {
    // Stays empty for an index out of range and while no valid layout exists, because the handler
    // is then not called.
    QRectF rect;
    enumerateMarksUsingWidth(latestLayoutWidth_ - fixedMarkWidth_, index, 1,
                             [&](unsigned, double offset) { rect = markRect(offset); });
    return rect;
}

double DiscreteLevelIndicatorCell::tickMarkValueAtIndex(unsigned index) const {
    return marksCount_ == 0 ? 0 : static_cast<double>(index) / static_cast<double>(marksCount_);
}

long DiscreteLevelIndicatorCell::indexForValue(double value) const {
    const double span = maxValue_ - minValue_;
    // Without marks, or with a maximum that is not above the minimum, nothing lights; this also
    // avoids dividing by zero.
    if (marksCount_ == 0 || !(span > 0)) {
        return 0;
    }
    const float step = 1.0f / static_cast<float>(marksCount_);
    // Adding half a step before the floor rounds to the nearest mark. With 10 marks over 0 to 1,
    // the value 0.44 gives 4 and 0.46 gives 5, while 1 gives 10, so that all are lit.
    const double index = std::floor(((value - minValue_) / span + step / 2.0) / step);
    // Kept within the marks: no conversion of an unbounded or undefined value.
    if (!(index > 0)) {
        return 0;
    }
    const auto n = static_cast<double>(marksCount_);
    return static_cast<long>(index > n ? n : index);
}

QColor DiscreteLevelIndicatorCell::colorOfMarkAtIndex(long index, long activeIndex,
                                                      long warningIndex, long criticalIndex) const {
    // The order of the tests matters: unlit marks ignore the thresholds, and critical wins over
    // warning. With active 6, warning 3 and critical 5, marks 0 to 2 are active, 3 and 4 warning,
    // 5 critical, and the rest inactive.
    if (index >= activeIndex) {
        return inactiveMarkColor_;
    }
    if (index >= criticalIndex) {
        return criticalMarkColor_;
    }
    if (index < warningIndex) {
        return activeMarkColor_;
    }
    return warningMarkColor_;
}

void DiscreteLevelIndicatorCell::drawMarkInRect(QPainter& painter, const QRectF& rect, unsigned) {
    painter.drawEllipse(rect);
}

void DiscreteLevelIndicatorCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    if (!layoutValid_) {
        latestLayoutWidth_ = -1;
    }
    // Must precede the index lookups, which depend on the mark count set here.
    calcDrawInfo(frame);
    const long active = indexForValue(value_);
    const long warning = indexForValue(warningValue_);
    const long critical = indexForValue(criticalValue_);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Offsets are leading edges, so the travel is the length less one mark.
    fillMarksUsingWidth(latestLayoutWidth_ - fixedMarkWidth_, [&](unsigned i, double offset) {
        painter.setBrush(colorOfMarkAtIndex(i, active, warning, critical));
        drawMarkInRect(painter, markRect(offset), i);
    });
    painter.restore();
}

DiscreteLevelIndicator::DiscreteLevelIndicator(QWidget* parent) : QWidget(parent) {
    // The static initialiser runs once, for the first indicator built; otherwise each new widget
    // would install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(levelIndicatorFactory);
        return true;
    }();
    static_cast<void>(installed);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DiscreteLevelIndicator::changed(bool intrinsic) {
    ORVO_DCHECK_GUI_THREAD();
    if (intrinsic) {
        updateGeometry();
    }
    update();
}

void DiscreteLevelIndicator::setDoubleValue(double value) {
    // Stored before the event goes out, so that an assistive client reading back on the
    // notification gets the new value.
    cell_.setDoubleValue(value);
    changed(false);
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
}

void DiscreteLevelIndicator::setMinValue(double value) {
    cell_.setMinValue(value);
    changed(false);
}

void DiscreteLevelIndicator::setMaxValue(double value) {
    cell_.setMaxValue(value);
    changed(false);
}

void DiscreteLevelIndicator::setWarningValue(double value) {
    cell_.setWarningValue(value);
    changed(false);
}

void DiscreteLevelIndicator::setCriticalValue(double value) {
    cell_.setCriticalValue(value);
    changed(false);
}

void DiscreteLevelIndicator::setOrientation(long orientation) {
    cell_.setOrientation(orientation);
    // The axis along the marks stretches and the one across them stays fixed, so the policy has to
    // turn with the orientation.
    setSizePolicy(orientation == 0 ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  orientation == 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    changed(true);
}

void DiscreteLevelIndicator::setFillingStyle(unsigned long style) {
    cell_.setFillingStyle(style);
    changed(false);
}

void DiscreteLevelIndicator::setDirection(unsigned long direction) {
    cell_.setDirection(direction);
    changed(false);
}

void DiscreteLevelIndicator::setFixedMarkWidth(double width) {
    cell_.setFixedMarkWidth(width);
    changed(true);
}

void DiscreteLevelIndicator::setFixedMarkHeight(double height) {
    cell_.setFixedMarkHeight(height);
    changed(true);
}

void DiscreteLevelIndicator::setMinInterMarkDistance(double distance) {
    cell_.setMinInterMarkDistance(distance);
    changed(false);
}

void DiscreteLevelIndicator::setFillColor(const QColor& color) {
    cell_.setActiveMarkColor(color);
    changed(false);
}

void DiscreteLevelIndicator::setWarningFillColor(const QColor& color) {
    cell_.setWarningMarkColor(color);
    changed(false);
}

void DiscreteLevelIndicator::setCriticalFillColor(const QColor& color) {
    cell_.setCriticalMarkColor(color);
    changed(false);
}

void DiscreteLevelIndicator::setInactiveMarkColor(const QColor& color) {
    cell_.setInactiveMarkColor(color);
    changed(false);
}

QSizeF DiscreteLevelIndicator::intrinsicContentSize() const {
    const QSizeF size = cell_.cellSizeForBounds(QRectF(rect()));
    return orientation() == 0 ? QSizeF(-1, size.height()) : QSizeF(size.width(), -1);
}

QSize DiscreteLevelIndicator::sizeHint() const {
    // Fractions are rounded up so that the marks are not cut: a mark height of 7.5 needs 9.5 and
    // asks for 10.
    const QSizeF size = intrinsicContentSize();
    // The free axis: the current length (a layout stretches it).
    return {size.width() < 0 ? width() : qCeil(size.width()),
            size.height() < 0 ? height() : qCeil(size.height())};
}

void DiscreteLevelIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    cell_.drawWithFrame(painter, QRectF(rect()));
}

}  // namespace orvo
