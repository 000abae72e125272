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
    // Shows the model's whole state (frame, colours, text).
    void refresh();
    // Selects or deselects the model. A selected view takes the keys, so the
    // edit keys it leaves reach the canvas through it; a deselected one that
    // held them gives them to the canvas.
    void setSelection(bool selected);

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
    // Where the keys go when the view is selected.
    virtual void takeKeys() { setFocus(); }
    AnnotationPoint modelPoint(const QPointF& local) const;
    AnnotationPoint modelPoint(const QMouseEvent* event) const;
    QRectF toLocal(const AnnotationRect& viewRect) const;

private:
    // What the last drawing showed, so that a refresh repaints only a change.
    struct Look {
        AnnotationColor foreground;
        AnnotationColor background;
        bool border = false;
        friend bool operator==(const Look&, const Look&) = default;
    };
    QRect modelGeometry() const;
    Look look() const;

    std::shared_ptr<AnnotationItem> item_;
    Look painted_;
    int clickCount_ = 0;
    // This view took the current press.
    bool pressed_ = false;
};

}  // namespace orvo
