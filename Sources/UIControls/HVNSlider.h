// A slider with a two-colour bar (before and after the knob) and a round
// knob filled white and outlined in the before-knob colour.
#pragma once

#include <QColor>
#include <QRectF>
#include <QSlider>
#include <memory>

class QPainter;

namespace orvo {

class HVNSliderCell {
public:
    HVNSliderCell() { setup(); }

    // Before-knob colour by the enabled state, after-knob and knob colours;
    // replaces colours set earlier.
    void setup();
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) {
        enabled_ = enabled;
        setup();
    }
    QColor beforeKnobColor() const { return beforeKnobColor_; }
    void setBeforeKnobColor(const QColor& color) { beforeKnobColor_ = color; }
    QColor afterKnobColor() const { return afterKnobColor_; }
    void setAfterKnobColor(const QColor& color) { afterKnobColor_ = color; }
    QColor knobFillColor() const { return knobFillColor_; }
    void setKnobFillColor(const QColor& color) { knobFillColor_ = color; }
    // Horizontal inset of the bar, points.
    double internalAreaInset() const { return internalAreaInset_; }
    void setInternalAreaInset(double inset) { internalAreaInset_ = inset; }

    // The before-knob width of the bar in `bar` for `value`.
    double filledWidth(const QRectF& bar, double value, double minimum, double maximum) const;
    void drawBarInside(QPainter& painter, const QRectF& bar, double value, double minimum,
                       double maximum) const;
    // The knob: the circle of side 11 centred in `knob`.
    static QRectF knobCircle(const QRectF& knob);
    void drawKnob(QPainter& painter, const QRectF& knob) const;

private:
    bool enabled_ = true;
    QColor beforeKnobColor_, afterKnobColor_, knobFillColor_;
    double internalAreaInset_ = 0;
};

class HVNSlider : public QSlider {
    Q_OBJECT

public:
    explicit HVNSlider(QWidget* parent = nullptr);

    HVNSliderCell& sliderCell() { return *cell_; }
    QColor beforeKnobColor() const { return cell_->beforeKnobColor(); }
    void setBeforeKnobColor(const QColor& color);
    QColor afterKnobColor() const { return cell_->afterKnobColor(); }
    void setAfterKnobColor(const QColor& color);

    // The bar across the whole width, centred; the knob a square of the
    // height, moved along by the value.
    QRectF barRect() const;
    QRectF knobRect() const;
    QSize sizeHint() const override { return {120, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<HVNSliderCell> cell_;
};

}  // namespace orvo
