// A scroll bar with a thin, rounded, coloured knob against its right edge
// and an optional coloured track.
#pragma once

#include <QColor>
#include <QScrollBar>

namespace orvo {

class ColoredScroller : public QScrollBar {
    Q_OBJECT

public:
    explicit ColoredScroller(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);

    QColor knobCustomColor() const { return knobColor_; }
    void setKnobCustomColor(const QColor& color);
    QColor knobSlotCustomColor() const { return slotColor_; }
    void setKnobSlotCustomColor(const QColor& color);
    double knobWidth() const { return knobWidth_; }
    // A change smaller than 0.5 is ignored.
    void setKnobWidth(double width);

    // The platform's knob and track rectangles.
    QRectF platformKnobRect() const;
    QRectF platformSlotRect() const;
    // The knob as drawn: `knobWidth` wide, right edge kept.
    QRectF knobRect() const;
    // The knob's fill: the custom colour when set and not transparent, else
    // white at 20 %.
    QColor knobFillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor knobColor_;
    QColor slotColor_;
    double knobWidth_ = 0;
};

}  // namespace orvo
