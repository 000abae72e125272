#pragma once

// One finished annotation on the canvas: draws its model's stroke, its
// dashed border and handles while selected, and hands presses, drags and
// releases to the model. The model is y-up; this widget flips y once, against
// the height of its parent, the canvas.

#include <QWidget>

#include <memory>

#include "Annotation/AnnotationGeometry.h"

namespace orvo {

class AnnotationItem;
enum class AnnotationCursor;

// Model frame (y-up, origin bottom-left) and widget geometry (y-down) in a
// canvas of the given height.
QRectF toWidgetRect(const AnnotationRect& frame, double canvasHeight);
AnnotationPoint toModelPoint(const QPointF& canvasPoint, double canvasHeight);
Qt::CursorShape cursorShape(AnnotationCursor cursor);

class HVNAnnotationView : public QWidget {
    Q_OBJECT
public:
    HVNAnnotationView(std::shared_ptr<AnnotationItem> item, QWidget* canvas);
    ~HVNAnnotationView() override;

    AnnotationItem& item() const { return *item_; }
    const std::shared_ptr<AnnotationItem>& itemPointer() const { return item_; }
    // Places the widget at the model's frame; the canvas calls it after
    // each replay, and the view after each pointer step.
    void syncGeometry();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Border and handles, in the view's own y-up coordinates.
    virtual void paintBorder(QPainter& painter);
    // After each pointer step has changed the model.
    virtual void modelChanged() {}
    AnnotationPoint modelPoint(const QPointF& local) const;
    QRectF toLocal(const AnnotationRect& viewRect) const;

private:
    void updateCursor(const QPointF& local);

    std::shared_ptr<AnnotationItem> item_;
    int clickCount_ = 0;
};

}  // namespace orvo
