/*
 * Draws a rating as a row of images and turns pointer, keyboard and assistive input into a new
 * value. Pointer events set the value at once through setRating and report it on release, while
 * keys and accessibility go through setRatingFromUser, which clamps, sets and reports in one go.
 * Reports go to the delegate or the callback, and setting one clears the other. Painting and hit
 * testing share pointOfStarAtPosition, so a change to the layout moves both together.
 */
#include "Call/HVNRatingControl.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <ZVControls/ZVFocusRing.h>
#include <algorithm>
#include <cmath>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// A slider from 0 to the number of stars.
class AccessibleRating final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleRating(HVNRatingControl* control)
        : QAccessibleWidget(control, QAccessible::Slider) {}

    // Assistive tools reach the value methods through this cast; without it they could not set the
    // slider or read its range.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return QString::number(control()->rating());
        }
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return control()->rating(); }
    void setCurrentValue(const QVariant& value) override {
        control()->setRatingFromUser(value.toFloat());
    }
    QVariant maximumValue() const override { return control()->maxRating(); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return control()->keyboardStep(); }

private:
    HVNRatingControl* control() const { return static_cast<HVNRatingControl*>(widget()); }
};

QAccessibleInterface* accessibleRating(const QString& className, QObject* object) {
    // Qt tries the class names up the inheritance chain, so this one must match the meta-object's,
    // namespace included.
    if (className == QLatin1String("orvo::HVNRatingControl") && object && object->isWidgetType()) {
        return new AccessibleRating(static_cast<HVNRatingControl*>(object));
    }
    return nullptr;
}

// Layout size, not pixels: a 40 x 40 image with a device pixel ratio of 2 counts as 20 x 20. A
// null image gives an invalid size whose sides are -1, which is why starsForPoint tests the width
// before dividing by it.
QSizeF sizeOf(const QImage& image) {
    return image.isNull() ? QSizeF() : image.deviceIndependentSize();
}

}  // namespace

HVNRatingControl::HVNRatingControl(QWidget* parent) : QWidget(parent) {
    // The function-local static installs the factory once per process, however many controls are
    // made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleRating);
        return true;
    }();
    static_cast<void>(factoryInstalled);
    setDefaultProperties();
}

void HVNRatingControl::setDefaultProperties() {
    maxRating_ = 5;
    rating_ = 0;
    horizontalMargin_ = 10;
    displayMode_ = HVNRatingDisplayModeFull;
    halfStarThreshold_ = 0.6f;
    backgroundColor_ = Qt::transparent;
    backgroundImage_ = QImage();
    editable_ = false;
    setFocusPolicy(Qt::NoFocus);
    //% "Rating"
    setAccessibleName(qtTrId("CallUI_Rating"));
}

// Takes the value as it is, without clamping it or telling the delegate or callback, so a drag can
// call it for each move. Assistive tools are told every time.
void HVNRatingControl::setRating(float value) {
    rating_ = value;
    update();
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
}

void HVNRatingControl::setDisplayMode(int mode) {
    displayMode_ = mode;
    update();
}

void HVNRatingControl::setEditable(bool editable) {
    editable_ = editable;
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
}

void HVNRatingControl::setDelegate(std::weak_ptr<HVNRatingControlDelegate> delegate) {
    delegate_ = std::move(delegate);
    callback_ = nullptr;
}

void HVNRatingControl::setCallbackBlock(std::function<void(float)> callback) {
    callback_ = std::move(callback);
    delegate_.reset();
}

// The space left between the margins is shared out in whole units. With width 220, margin 10 and
// five stars 20 wide, spacing is (200 - 100) / 4 = 25, so star 2 starts at 10 + 40 + 50 = 100. A
// single star skips the division by n - 1, and stars too wide for the control stand edge to edge
// instead of overlapping.
QPointF HVNRatingControl::pointOfStarAtPosition(int index, bool highlighted) const {
    const QSizeF image = sizeOf(highlighted ? starHighlightedImage_ : starNormalImage_);
    const double m = horizontalMargin_;
    const int n = maxRating_;
    double spacing = 0;
    if (n >= 2) {
        spacing = std::trunc((std::trunc(width() - 2 * m) - n * image.width()) / (n - 1));
    }
    double x = m + index * image.width();
    if (index >= 1 && spacing > 0) {
        x += index * spacing;
    }
    return {x, (height() - image.height()) / 2};
}

// Adds up the stars whose left edge lies before the pointer. With stars 20 wide starting at 10, 55
// and 100 and a threshold of 0.6, x = 60 in half mode gives 1 for the first star and 0.5 for the
// second (5 / 20 = 0.25), so 1.5; x = 70 gives 2. A pointer in a gap counts the star before it,
// and one left of the first star gives 0.
float HVNRatingControl::starsForPoint(QPointF point) const {
    const double starWidth = sizeOf(starNormalImage_).width();
    float stars = 0;
    for (int i = 0; i < maxRating_; ++i) {
        const double left = pointOfStarAtPosition(i, false).x();
        if (point.x() > left) {
            if (displayMode_ == HVNRatingDisplayModeHalf && starWidth > 0 &&
                (point.x() - left) / starWidth < halfStarThreshold_) {
                stars += 0.5f;
            } else {
                stars += 1;
            }
        }
    }
    return stars;
}

float HVNRatingControl::keyboardStep() const {
    return displayMode_ == HVNRatingDisplayModeHalf ? 0.5f : 1.0f;
}

void HVNRatingControl::setRatingFromUser(float value) {
    ORVO_DCHECK_GUI_THREAD();
    // NaN has to be stopped here, because std::clamp would let it through.
    if (!editable_ || std::isnan(value)) {
        return;
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    const float clamped = std::clamp(value, 0.0f, static_cast<float>(std::max(maxRating_, 0)));
    if (clamped == rating_) {
        return;
    }
    setRating(clamped);
    tellChangeEnded();
}

void HVNRatingControl::tellChangeEnded() {
    // The locked pointer keeps the delegate alive for the length of the call; one already
    // destroyed is skipped.
    if (const auto delegate = delegate_.lock()) {
        delegate->ratingControlSelectionDidChange(*this, rating_);
    }
    if (callback_) {
        // A copy: the callback may replace itself.
        const auto callback = callback_;
        callback(rating_);
    }
}

void HVNRatingControl::drawImage(QPainter& painter, const QImage& image, QPointF position) const {
    if (!image.isNull()) {
        painter.drawImage(QRectF(position, sizeOf(image)), image);
    }
}

void HVNRatingControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), backgroundColor_);
    if (!backgroundImage_.isNull()) {
        painter.drawImage(QRectF(rect()), backgroundImage_);
    }
    const QSizeF highlighted = sizeOf(starHighlightedImage_);
    for (int i = 0; i < maxRating_; ++i) {
        // Placed by the highlighted image's size, like the highlighted star drawn over it, so that
        // the two share a top-left corner.
        drawImage(painter, starNormalImage_, pointOfStarAtPosition(i, true));
        if (rating_ > i) {
            painter.save();
            // The star the rating ends in. For 3.4, star 3 has f = 0.4: exact mode shows 40% of
            // its width, half mode shows half, and full mode leaves clipWidth at 0 and so draws it
            // whole. In half mode a fraction at or above the threshold is drawn whole too. The
            // save and restore around this keep the clip from cutting later stars.
            if (rating_ < i + 1) {
                const float f = rating_ - i;
                double clipWidth = 0;
                if (displayMode_ == HVNRatingDisplayModeExact) {
                    clipWidth = f * highlighted.width();
                } else if (displayMode_ == HVNRatingDisplayModeHalf && f < halfStarThreshold_) {
                    clipWidth = highlighted.width() / 2;
                }
                if (clipWidth > 0) {
                    painter.setClipRect(QRectF(pointOfStarAtPosition(i, false),
                                               QSizeF(clipWidth, highlighted.height())));
                }
            }
            drawImage(painter, starHighlightedImage_, pointOfStarAtPosition(i, true));
            painter.restore();
        }
    }
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    zvcontrols::drawFocusRing(painter, *this, shape);
}

void HVNRatingControl::mousePressEvent(QMouseEvent* event) {
    if (!editable_ || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setRating(starsForPoint(event->position()));
}

void HVNRatingControl::mouseMoveEvent(QMouseEvent* event) {
    if (!editable_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    setRating(starsForPoint(event->position()));
}

void HVNRatingControl::mouseReleaseEvent(QMouseEvent* event) {
    if (!editable_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Press and move have already set the rating, so it is reported here even if the click left it
    // as it was.
    tellChangeEnded();
}

void HVNRatingControl::keyPressEvent(QKeyEvent* event) {
    if (!editable_) {
        QWidget::keyPressEvent(event);
        return;
    }
    const float step = keyboardStep();
    // Tolerance for ratings a pointer left between steps.
    constexpr float kEpsilon = 1e-4f;
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up:
            // Goes to the next step above, also from between steps: with a step of 0.5, 2.3 gives
            // floor(4.6) + 1 = 5, so 2.5. Going past the last star is clamped, and then nothing is
            // reported.
            setRatingFromUser((std::floor(rating_ / step + kEpsilon) + 1) * step);
            break;
        case Qt::Key_Left:
        case Qt::Key_Down:
            // The mirror of the step up: 2.3 gives ceil(4.6) - 1 = 4, so 2.0, while an exact 2.0
            // gives 1.5.
            setRatingFromUser((std::ceil(rating_ / step - kEpsilon) - 1) * step);
            break;
        case Qt::Key_Home:
            setRatingFromUser(0);
            break;
        case Qt::Key_End:
            setRatingFromUser(static_cast<float>(maxRating_));
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void HVNRatingControl::focusInEvent(QFocusEvent* event) {
    // The focus ring is drawn by paintEvent, so a change of focus needs a repaint.
    update();
    QWidget::focusInEvent(event);
}

void HVNRatingControl::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace orvo
