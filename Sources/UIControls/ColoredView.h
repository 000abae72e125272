// A view with a background colour, a border, a corner radius on a choice of
// corners, an optional click handler and a click-through mode.
#pragma once

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace orvo {

class ColoredView : public QWidget {
    Q_OBJECT

public:
    // Corner bits of `cornersMask`.
    enum Corner : unsigned {
        MinXMinY = 1,
        MaxXMinY = 2,
        MinXMaxY = 4,
        MaxXMaxY = 8,
        AllCorners = 15
    };
    // Click count and the position in the view.
    using ClickHandler = std::function<void(int clickCount, QPointF point)>;

    explicit ColoredView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    // Points; 0: square corners.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    // The rounded corners; all four until set.
    unsigned cornersMask() const { return cornersMaskWasModified_ ? cornersMask_ : AllCorners; }
    void setCornersMask(unsigned mask);
    bool isCornersMaskWasModified() const { return cornersMaskWasModified_; }
    const ClickHandler& clickHandler() const { return clickHandler_; }
    void setClickHandler(ClickHandler handler) { clickHandler_ = std::move(handler); }
    // Presses on the view's own area (not on a child) go to what lies behind it.
    bool isClickThrough() const { return clickThrough_; }
    void setIsClickThrough(bool clickThrough) { clickThrough_ = clickThrough; }

    // The view's shape: `rect` rounded by `radius` on the corners of `mask`.
    static QPainterPath shape(const QRectF& rect, double radius, unsigned mask);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool forward(QMouseEvent* event);
    QWidget* widgetBehind(const QPointF& globalPos);

    QColor backgroundColor_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    QColor borderColor_;
    unsigned cornersMask_ = AllCorners;
    bool cornersMaskWasModified_ = false;
    ClickHandler clickHandler_;
    bool clickThrough_ = false;
    QPointer<QWidget> forwardTarget_;
};

}  // namespace orvo
