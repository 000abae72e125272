// A view filled with a colour, or a linear gradient at an angle, inside a
// rounded rectangle; and its variant that reports double clicks.
#pragma once

#include <QColor>
#include <QGradientStops>
#include <QPointF>
#include <QWidget>
#include <memory>
#include <optional>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

class ZVCONTROLS_EXPORT ZVColoredView : public QWidget {
    Q_OBJECT

public:
    explicit ZVColoredView(QWidget* parent = nullptr);

    // White while none is set.
    QColor backColor() const { return backColor_.isValid() ? backColor_ : QColor(Qt::white); }
    // A different colour is stored and redrawn; an invalid one clears the
    // stored colour without redrawing; the same one does nothing.
    void setBackColor(const QColor& color);
    const std::optional<QGradientStops>& gradient() const { return gradient_; }
    // As setBackColor: std::nullopt clears without redrawing.
    void setGradient(std::optional<QGradientStops> gradient);
    double radius() const { return radius_; }
    // Stored only; the next redraw shows it.
    void setRadius(double radius) { radius_ = radius; }
    // Degrees, counter-clockwise from left-to-right (90: bottom to top).
    double angle() const { return angle_; }
    void setAngle(double angle) { angle_ = angle; }

    // The gradient's line across `rect` at `angle` degrees, reaching its corners.
    static QLineF gradientLine(const QRectF& rect, double angle);

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void drawContentRect(QPainter& painter, const QRectF& rect);

private:
    QColor backColor_;
    std::optional<QGradientStops> gradient_;
    double radius_ = 0;
    double angle_ = 0;
};

class ZVClickableColoredView;

class ZVCONTROLS_EXPORT ZVClickableColoredViewDelegate {
public:
    virtual ~ZVClickableColoredViewDelegate() = default;
    // A double click at `location` in the view's coordinates.
    virtual void doubleClickView(ZVClickableColoredView* view, QPointF location) {
        (void)view;
        (void)location;
    }
};

class ZVCONTROLS_EXPORT ZVClickableColoredView : public ZVColoredView {
    Q_OBJECT

public:
    using ZVColoredView::ZVColoredView;

    std::weak_ptr<ZVClickableColoredViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ZVClickableColoredViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

protected:
    // Single clicks are swallowed.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::weak_ptr<ZVClickableColoredViewDelegate> delegate_;
};

}  // namespace zvcontrols
